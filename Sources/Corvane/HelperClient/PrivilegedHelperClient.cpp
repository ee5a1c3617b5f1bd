#include "Corvane/HelperClient/PrivilegedHelperClient.h"

#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"

namespace corvane {

PrivilegedHelperClient::PrivilegedHelperClient() : PrivilegedHelperClient(PrivilegedHelperClientOptions{}) {}

PrivilegedHelperClient::PrivilegedHelperClient(PrivilegedHelperClientOptions options) : options_(std::move(options)) {}

PrivilegedHelperClient::~PrivilegedHelperClient() { disconnect(); }

PrivilegedHelperClient::Connection PrivilegedHelperClient::connected() {
    Connection stale;
    {
        std::lock_guard lock(mutex_);
        if (connection_ && !connection_->isBroken()) return connection_;
        stale = std::move(connection_);
    }
    // A connection whose peer went away is replaced, as the next message to a daemon that
    // exited starts it again.
    if (stale) stale->retire();
    const std::string path =
        options_.socketPath.empty() ? PrivilegedHelperIdentity::socketPath() : options_.socketPath;
    Connection opened = PrivilegedHelperConnection::open(path, options_.expectedUID);
    {
        std::lock_guard lock(mutex_);
        if (!connection_ || connection_->isBroken()) {
            connection_ = opened;
            return opened;
        }
        stale = connection_;  // another call connected meanwhile: use its connection
    }
    opened->retire();
    return stale;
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
