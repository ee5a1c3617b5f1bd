#pragma once
// Which browsers are present and which of their profiles are read: one source per browser,
// with its state, status line and category rows (the readers fill them).
//
// Where the data lives: on a Mac (or inside a Mac root) the browsers' Library folders; on a
// Linux host, where Debian's browsers keep them, each folder that holds a profile read: Google
// Chrome's and Chromium's folders in the configuration folder ($XDG_CONFIG_HOME, else
// ~/.config), Firefox's ~/.mozilla/firefox and <configuration folder>/mozilla/firefox, with their
// profiles listed in profiles.ini. Safari and Zen have no Linux location. Reads only; never
// throws. Any thread.

#include <string>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Corvane/Shared/LocalizedText.h"

namespace corvane {

struct BrowserDataLocation {
    enum class Profiles {
        single,         // the data folder is the one profile (Safari)
        chromium,       // "Default" and "Profile …" folders, narrowed by Local State
        listedFolders,  // every visible folder of the data folder
        profilesFile,   // the folders profiles.ini in the data folder names
    };

    BrowserPrivacyBrowser browser = BrowserPrivacyBrowser::safari;
    std::string dataFolder;                      // host path; the items' folder when none fed them
    // Every folder read for this browser (a Linux host may have several), dataFolder first.
    std::vector<std::string> dataFolders;
    std::vector<std::string> applicationPaths;   // host paths; any of them makes the browser present
    // Where records of this browser may live: a record's file must lie strictly inside one.
    std::vector<std::string> dataRoots;
    Profiles profiles = Profiles::single;
};

class BrowserPrivacySources {
public:
    static constexpr const char* kAccessRequired =
        "macOS protegge questi dati: abilita Accesso completo al disco e ripeti il controllo.";
    static constexpr const char* kNoProfile = "Nessun profilo locale trovato.";
    static constexpr const char* kNotRead = "Non letto: nessun file del browser è stato letto.";
    // On a Linux host, for a data folder the system refused: its permissions, not a setting.
    static constexpr const char* kFolderDenied = "Non letto: i permessi della cartella del browser non ne consentono la lettura.";

    // One source per present browser, in the order safari, chrome, firefox, zen.
    static std::vector<BrowserPrivacySource> browserPrivacySources(const BrowserPrivacyEnvironment& environment);

    // The locations of the browsers that can exist here, in browser order.
    static std::vector<BrowserDataLocation> locations(const BrowserPrivacyEnvironment& environment);
    // The configuration folder of a Linux host's user: $XDG_CONFIG_HOME when it is an absolute
    // path and `home` is the running user's own home folder; otherwise empty (home/.config).
    static std::string hostConfigHome(const std::string& home);
    // The display names used in texts: "Safari", "Google Chrome", "Firefox", "Zen".
    static const char* displayName(BrowserPrivacyBrowser browser);

    // "N profilo letto senza stime." / "N profili letti senza stime."
    static std::string readyStatus(int profileCount);
    // "Letto in parte: N file non … letti per intero."
    static std::string partlyReadStatus(int unreadCount);
    // "Letto in parte: 1 categoria non è letta da Corvane." / "… N categorie non sono lette …".
    static std::string categoriesNotReadStatus(int categoryCount);
    // ready when nothing was left out and Corvane reads every category (profileMissing without
    // profiles); partlyRead when some file was read, or nothing was left out but some category
    // is not read by Corvane (`categoriesNotRead`); otherwise notRead.
    static BrowserPrivacyScanState readingState(bool hasProfiles, const std::vector<BrowserUnreadFile>& unread,
                                                bool readAny, bool categoriesNotRead = false);
    // The profile folders profiles.ini names (Path, relative to `dataFolder` unless IsRelative=0),
    // in file order: a relative one kept only when it lies inside `dataFolder`, an absolute one
    // wherever it is (Firefox uses it there).
    static std::vector<std::string> profilesFromIni(std::string_view ini, const std::string& dataFolder);
    // The profiles the profiles.ini files of the data folders register by an absolute path
    // outside every data folder, standardised.
    static std::vector<std::string> registeredProfiles(const BrowserPrivacyEnvironment& environment);
    // "Letto in parte: 1 profilo letto; non letti da Corvane: <names>." (or "N profili letti"),
    // after the files left out when some were ("Letto in parte: N file …" · "Profili non letti
    // da Corvane: <names>."); with none read and no file left out "Non letto: profili non letti
    // da Corvane: <names>.".
    static LocalizedText profilesNotReadStatus(int profilesRead, const std::vector<BrowserProfileNotRead>& notRead,
                                               int unreadFileCount = 0);
    // The profiles one data folder of `location` holds, given its listing. What is there but
    // cannot be read (profiles.ini, a profile folder it names or the data folder lists) is
    // added to `leftOut` and is no profile; a profile folder found and not chosen for reading
    // is added to `notRead`.
    static std::vector<std::string> folderProfiles(const BrowserPrivacyEnvironment& environment,
                                                   const BrowserDataLocation& location, const std::string& dataFolder,
                                                   const std::vector<BrowserPrivacyQueries::Entry>& entries,
                                                   std::vector<BrowserUnreadFile>* leftOut = nullptr,
                                                   std::vector<BrowserProfileNotRead>* notRead = nullptr);
};

}  // namespace corvane
