#include "Corvane/HelperClient/PrivilegedHelperClient.h"

#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"

namespace corvane {

PrivilegedHelperClient::PrivilegedHelperClient() : PrivilegedHelperClient(PrivilegedHelperClientOptions{}) {}

PrivilegedHelperClient::PrivilegedHelperClient(PrivilegedHelperClientOptions options) : options_(std::move(options)) {}

PrivilegedHelperClient::~PrivilegedHelperClient() { disconnect(); }

PrivilegedHelperClient::Connection PrivilegedHelperClient::connected() {
    for (;;) {
        Connection current;
        {
            std::lock_guard lock(mutex_);
            current = connection_;
        }
        // The daemon closes connections left idle; one nearing that is replaced rather than
        // used, so a call never meets the daemon's close half-way.
        if (current && current->idleLongerThan(PrivilegedHelperIdentity::idleConnectionSeconds / 2)) {
            drop(current);
            continue;
        }
        if (current) {
            if (current->reserve()) return current;
            // Its peer went away (or it was just dropped): a new connection takes its place, as
            // the next message to a daemon that exited starts it again.
            drop(current);
            continue;
        }
        const std::string path =
            options_.socketPath.empty() ? PrivilegedHelperIdentity::socketPath() : options_.socketPath;
        Connection opened = PrivilegedHelperConnection::open(path, options_.expectedUID);
        if (!opened->reserve()) {
            throw Error::cocoa(kHelperConnectionInvalid, "Il collegamento con l’helper si è chiuso.");
        }
        {
            std::lock_guard lock(mutex_);
            if (!connection_) {
                connection_ = opened;
                return opened;
            }
        }
        // Another call connected meanwhile: use that connection instead.
        opened->abandon();
        opened->retire();
    }
}

void PrivilegedHelperClient::drop(const Connection& connection) {
    {
        std::lock_guard lock(mutex_);
        if (connection_ == connection) connection_.reset();
    }
    connection->retire();
}

void PrivilegedHelperClient::disconnect() {
    Connection current;
    {
        std::lock_guard lock(mutex_);
        current = std::move(connection_);
    }
    if (current) current->retire();
}

}  // namespace corvane
