// The update engine. Data flow: a check (user or background) asks the delegate, then marks a
// session (can-check turns false) and runs fetch -> signature check -> parse on a worker; the
// outcome returns to the main thread, the session ends (can-check turns true again), and the
// newest newer item, if the delegate lets it proceed, is shown through the user driver.
// Invariants: at most one session; only the signed bytes of a feed are ever parsed; a
// background check shows nothing but a found update.
#include "Corvane/UI/Shell/FeedUpdater.h"

#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Shell/AppUpdateConfiguration.h"
#include "Corvane/UI/Shell/UpdateFeedError.h"
#include "Corvane/UI/Shell/UpdateFeedFetcher.h"
#include "Corvane/UI/Shell/UpdateSignature.h"

namespace corvane {

namespace {

// Returns a pointer into `info`, or null when the key is absent; it stays valid only while that
// dictionary is unchanged.
const PlistValue* feedMember(const PlistValue::Dictionary& info, const char* key) {
    const auto found = info.find(key);
    return found == info.end() ? nullptr : &found->second;
}

}  // namespace

// When the bundle has no info dictionary, or it is not a dictionary, info stays empty and start()
// later throws notConfigured for the missing CFBundleVersion.
FeedUpdater::Host FeedUpdater::Host::current() {
    Host host;
    if (const std::optional<PlistValue> info = AppBundle::infoDictionary(); info && info->dictionary()) {
        host.info = *info->dictionary();
    }
    host.defaults = UserDefaults::standard();
    return host;
}

FeedUpdater::Observation::Observation(Observation&& other) noexcept
    : observers_(std::move(other.observers_)), identifier_(other.identifier_) {
    other.observers_.reset();
}

// Drops this object's own registration first, then takes over the other's; the other's pointer is
// reset, so its destructor erases nothing.
FeedUpdater::Observation& FeedUpdater::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        if (const auto observers = observers_.lock()) observers->erase(identifier_);
        observers_ = std::move(other.observers_);
        identifier_ = other.identifier_;
        other.observers_.reset();
    }
    return *this;
}

// The observers are held weakly: if the updater has gone, there is nothing left to erase.
FeedUpdater::Observation::~Observation() {
    if (const auto observers = observers_.lock()) observers->erase(identifier_);
}

FeedUpdater::FeedUpdater(UpdaterDelegate& delegate, UpdateUserDriver& userDriver, Host host)
    : delegate_(delegate), userDriver_(userDriver), host_(std::move(host)) {
    if (host_.defaults) {
        const std::optional<nlohmann::json> stored = host_.defaults->value(automaticChecksDefaultsKey);
        // Only a stored JSON true turns automatic checks on; a missing value, the string "true" or
        // the number 1 all leave them off.
        automaticallyChecks_ = stored && stored->is_boolean() && stored->get<bool>();
    }
    schedule_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(scheduledCheckInterval));
    // Using the timer as the context means the connection dies with the timer, so a timeout cannot
    // reach a destroyed updater.
    QObject::connect(&schedule_, &QTimer::timeout, &schedule_, [this] { checkForUpdatesInBackground(); });
}

FeedUpdater::~FeedUpdater() {
    // Tells a fetch still running on a worker to stop; resetting the watcher disconnects the
    // finished handler, so finishSession never runs for it.
    if (cancelled_) cancelled_->store(true);
    // The worker keeps its own copies; its result is dropped with the watcher.
    watcher_.reset();
}

// Each requirement is checked before any state changes. A throw leaves started_ false, so start
// can be called again later; a call after success does nothing.
void FeedUpdater::start() {
    if (started_) return;
    if (!UpdateFeedFetcher::isAllowedFeedURL(delegate_.feedURLString())) {
        throw UpdateFeedError(UpdateFeedError::Kind::notConfigured);
    }
    const PlistValue* version = feedMember(host_.info, "CFBundleVersion");
    if (version == nullptr || version->string() == nullptr || version->string()->empty()) {
        throw UpdateFeedError(UpdateFeedError::Kind::notConfigured);
    }
    std::optional<std::string> publicKey;
    const PlistValue* requireSigned = feedMember(host_.info, AppUpdateConfiguration::requireSignedFeedKey);
    // A signed feed is required only when the key is a boolean true; then a missing or undecodable
    // public key is a configuration error.
    if (requireSigned != nullptr && requireSigned->boolean() != nullptr && *requireSigned->boolean()) {
        const PlistValue* key = feedMember(host_.info, AppUpdateConfiguration::publicEDKeyKey);
        if (key != nullptr && key->string() != nullptr) publicKey = AppUpdateConfiguration::decodePublicKey(*key->string());
        if (!publicKey) throw UpdateFeedError(UpdateFeedError::Kind::notConfigured);
    }
    currentVersion_ = *version->string();
    publicKey_ = std::move(publicKey);
    started_ = true;
    updateSchedule();
    // Starting changes what canCheckForUpdates reports, so can-check observers hear of it.
    notify(canCheckObservers_);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
    if (enabled == automaticallyChecks_) return;
    automaticallyChecks_ = enabled;
    if (host_.defaults) host_.defaults->set(automaticChecksDefaultsKey, enabled);
    updateSchedule();
    notify(automaticObservers_);
}

void FeedUpdater::checkForUpdates() {
    if (!canCheckForUpdates()) return;
    try {
        // The delegate refuses by throwing; a user check shows the refusal's message and opens no
        // session.
        delegate_.mayPerformUpdateCheck(UpdateCheck::updates);
    } catch (const Error& refusal) {
        userDriver_.showUpdateMessage(AppErrorText::message(refusal, L10n::language()));
        return;
    }
    beginSession(UpdateCheck::updates);
}

void FeedUpdater::checkForUpdatesInBackground() {
    if (!canCheckForUpdates()) return;
    try {
        delegate_.mayPerformUpdateCheck(UpdateCheck::updatesInBackground);
    } catch (const Error&) {
        return;
    }
    beginSession(UpdateCheck::updatesInBackground);
}

FeedUpdater::Outcome FeedUpdater::loadFeed(const std::string& url, const std::optional<std::string>& publicKey,
                                           const std::shared_ptr<std::atomic<bool>>& cancelled) {
    try {
        const std::string body = UpdateFeedFetcher::fetch(url, *cancelled);
        std::string_view document = body;
        // With a key, only the bytes before the signature comment are verified and parsed. A
        // missing comment, bad base64 or a failed check all become invalidSignature. Without a
        // key, the whole body is parsed.
        if (publicKey) {
            const std::optional<Appcast::SignedFeed> signedFeed = Appcast::splitSignedFeed(body);
            const std::optional<std::string> signature =
                signedFeed ? UpdateSignature::decodeBase64(signedFeed->signature) : std::nullopt;
            if (!signature || !UpdateSignature::verifyEd25519(*publicKey, signedFeed->document, *signature)) {
                throw UpdateFeedError(UpdateFeedError::Kind::invalidSignature);
            }
            // The view points into body, which lives until parse has returned.
            document = signedFeed->document;
        }
        return Outcome{Appcast::parse(document), nullptr};
    } catch (...) {
        return Outcome{{}, Error::captureCurrent()};
    }
}

void FeedUpdater::beginSession(UpdateCheck check) {
    session_ = check;
    notify(canCheckObservers_);
    // The URL is read from the delegate and checked again for each session. A refused URL ends the
    // session at once, on this thread, with notConfigured.
    const std::string url = delegate_.feedURLString();
    if (!UpdateFeedFetcher::isAllowedFeedURL(url)) {
        finishSession(Outcome{{}, std::make_shared<UpdateFeedError>(UpdateFeedError::Kind::notConfigured)});
        return;
    }
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    watcher_ = std::make_unique<QFutureWatcher<Outcome>>();
    QFutureWatcher<Outcome>* watcher = watcher_.get();
    // The watcher is the connection's context, so destroying it disconnects this handler.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [this, watcher] {
        Outcome outcome = watcher->result();
        // Deleted after this signal has returned.
        watcher_.release()->deleteLater();
        finishSession(std::move(outcome));
    });
    // The arguments are copied into the task, so the worker never touches the updater's members.
    watcher->setFuture(QtConcurrent::run(&FeedUpdater::loadFeed, url, publicKey_, cancelled_));
}

void FeedUpdater::finishSession(Outcome outcome) {
    // With no session recorded, the outcome is treated as a background one and shows only a found
    // update.
    const UpdateCheck check = session_.value_or(UpdateCheck::updatesInBackground);
    session_.reset();
    cancelled_.reset();
    notify(canCheckObservers_);

    const bool shown = check == UpdateCheck::updates;
    const std::string language = L10n::language();
    if (outcome.error) {
        if (shown) userDriver_.showUpdateMessage(AppErrorText::message(*outcome.error, language));
        return;
    }
    // Picks the first of the newest items if it is newer than the running build; e.g. current "8"
    // with items "7", "9", "9" gives the first "9".
    const std::optional<AppcastItem> newest = Appcast::newestUpdate(outcome.items, currentVersion_);
    if (!newest) {
        if (shown) userDriver_.showUpdateMessage(L10n::tr("Stai usando la versione più recente di Corvane.", language));
        return;
    }
    try {
        delegate_.mayProceedWithUpdate(*newest, check);
    } catch (const Error& refusal) {
        if (shown) userDriver_.showUpdateMessage(AppErrorText::message(refusal, language));
        return;
    }
    // The version shown is the short version when the item has one, else its build number.
    userDriver_.showUpdateMessage(L10n::trFormat("È disponibile Corvane {0}.", language, newest->displayVersion()));
}

void FeedUpdater::updateSchedule() {
    if (started_ && automaticallyChecks_) {
        // A running timer is left alone, so repeated calls do not restart its interval.
        if (!schedule_.isActive()) schedule_.start();
    } else {
        schedule_.stop();
    }
}

FeedUpdater::Observation FeedUpdater::observeCanCheckForUpdates(std::function<void()> observer) {
    return observe(canCheckObservers_, std::move(observer));
}

FeedUpdater::Observation FeedUpdater::observeAutomaticallyChecksForUpdates(std::function<void()> observer) {
    return observe(automaticObservers_, std::move(observer));
}

// The observer runs once at registration to receive the current state. Identifiers only grow, so a
// removed one is never reused.
FeedUpdater::Observation FeedUpdater::observe(const std::shared_ptr<Observers>& observers,
                                              std::function<void()> observer) {
    Observation observation;
    observation.observers_ = observers;
    observation.identifier_ = nextObserver_++;
    (*observers)[observation.identifier_] = observer;
    if (observer) observer();
    return observation;
}

void FeedUpdater::notify(const std::shared_ptr<Observers>& observers) {
    // A copy: an observer may remove itself or others while being called.
    const Observers current = *observers;
    for (const auto& [identifier, observer] : current) {
        // The count check skips an observer that an earlier observer removed during this same
        // notify.
        if (observer && observers->count(identifier) != 0) observer();
    }
}

}  // namespace corvane
