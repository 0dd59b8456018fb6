#pragma once

// The application's preferences: every key with its default and its reading
// rule (one table, in Preferences.cpp, indexed by the Key enumeration, whose
// rows also drive the announcing of changes), the one place that reads and
// writes them, and the announcing of each change: watch() by the key, and
// most preferences also have a signal of their own (the keys written together
// as one value, such as the phone push's four or the theme's four, share
// one). A new preference is one key and its row. The settings window shows
// them, the menu toggles copy on select and steps the font size, and every
// view reads them here when it acts and listens here when it shows one. Only
// this folder reaches the store below (cmake/CheckLayers.cmake refuses it
// elsewhere).
//
// Reads go to the store each time, so nothing here can go stale. A signal
// fires once for each real change of the value a reader would get, whoever
// wrote it (these setters, another object's, or a test writing the key
// through the store), and never for a write of the value already in force.
//
// main() makes one for the application, and the delegate hands it to whoever
// reads or writes a preference; a test makes its own over its own file. The file behind it is
// one for the process, so objects made side by side still agree: each hears
// every write to the file, whoever made it. GUI thread only.

#include "TalvoCore/Notifications/PhonePushConfig.h"
#include "TalvoCore/Writer/WriterPrompt.h"

#include <QByteArray>
#include <QFont>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class PreferenceChanges;

class Preferences : public QObject {
    Q_OBJECT
public:
    /// Every preference, in the order of the table in Preferences.cpp, which
    /// has one row for each (its stored name, how it reads, its default, its
    /// signal); the table does not build without a row for every key, in this
    /// order. A value written as several keys (the phone push's four, the
    /// theme's four) is one preference, named by its first key.
    enum class Key : std::uint8_t {
        Notifications,
        NotificationSound,
        RestoreSessions,
        AutoTitles,
        AutoTrustFolders,
        CopyOnSelect,
        TextBlink,
        PhonePush,
        FontSize,
        FontFamily,
        ThemeChoice,
        UpdateAutoCheck,
        UpdateFeedURL,
        UpdateSkippedVersion,
        UpdateAnnouncedVersion,
        FilesShowHidden,
        SidebarMode,
        ChatModel,
        ClaudeTab,
        WriterKind,
        WriterTone,
        WriterModel,
        WriterStraightQuotes,
        ShortcutOverrides,
        MainWindowFrame,
        SettingsWindowFrame,
        ClaudeWindowFrame,
        Count
    };
    static constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::Count);

    /// Opens nothing yet: the file is read at the first read or write, so a
    /// test may still point the store at a file of its own.
    explicit Preferences(QObject* parent = nullptr);
    ~Preferences() override;

    /// The name `key` is stored under (for a value of several keys, the first).
    static QString keyName(Key key);

    static inline const QString kNotifications = keyName(Key::Notifications);
    static inline const QString kNotificationSound = keyName(Key::NotificationSound);
    static inline const QString kRestoreSessions = keyName(Key::RestoreSessions);
    static inline const QString kAutoTitles = keyName(Key::AutoTitles);
    static inline const QString kAutoTrustFolders = keyName(Key::AutoTrustFolders);
    static inline const QString kPhoneServer = keyName(Key::PhonePush);
    static inline const QString kPhoneTopic = QStringLiteral("phoneTopic");
    static inline const QString kPhoneAlsoDone = QStringLiteral("phoneAlsoDone");
    static inline const QString kPhoneIdleMinutes = QStringLiteral("phoneIdleMinutes");
    static inline const QString kCopyOnSelect = keyName(Key::CopyOnSelect);
    static inline const QString kTextBlink = keyName(Key::TextBlink);
    static inline const QString kFontFamily = keyName(Key::FontFamily);
    static inline const QString kFontSize = keyName(Key::FontSize);
    static inline const QString kThemeFollowsSystem = keyName(Key::ThemeChoice);
    static inline const QString kThemeFixed = QStringLiteral("themeFixed");
    static inline const QString kThemeDark = QStringLiteral("themeDark");
    static inline const QString kThemeLight = QStringLiteral("themeLight");
    static inline const QString kUpdateAutoCheck = keyName(Key::UpdateAutoCheck);
    static inline const QString kUpdateFeedURL = keyName(Key::UpdateFeedURL);
    static inline const QString kUpdateSkippedVersion = keyName(Key::UpdateSkippedVersion);
    /// The last version the user was told of (a system install is only told).
    static inline const QString kUpdateAnnouncedVersion = keyName(Key::UpdateAnnouncedVersion);
    static inline const QString kFilesShowHidden = keyName(Key::FilesShowHidden);
    static inline const QString kSidebarMode = keyName(Key::SidebarMode);
    static inline const QString kChatModel = keyName(Key::ChatModel);
    static inline const QString kClaudeTab = keyName(Key::ClaudeTab);
    static inline const QString kWriterKind = keyName(Key::WriterKind);
    static inline const QString kWriterTone = keyName(Key::WriterTone);
    static inline const QString kWriterModel = keyName(Key::WriterModel);
    static inline const QString kWriterStraightQuotes = keyName(Key::WriterStraightQuotes);
    /// The user's own menu shortcuts: a dictionary from a command's path
    /// ("Plik/Nowy terminal") to its key text ("ctrl+shift+t", or the empty
    /// text for "no shortcut"). Paths hold a "/", so in the JSON file the
    /// dictionary is nested by menu: {"Plik": {"Nowy terminal": "ctrl+shift+t"}}.
    static inline const QString kShortcutOverrides = keyName(Key::ShortcutOverrides);
    /// The windows' saved frames (Qt's geometry bytes, base64).
    static inline const QString kMainWindowFrame = keyName(Key::MainWindowFrame);
    static inline const QString kSettingsWindowFrame = keyName(Key::SettingsWindowFrame);
    static inline const QString kClaudeWindowFrame = keyName(Key::ClaudeWindowFrame);

    static constexpr double kDefaultFontSize = 13;
    static constexpr double kMinimumFontSize = 9;
    static constexpr double kMaximumFontSize = 28;

    // The Bool preferences: a row of type Flag reads as an object
    // (SettingsStore::flag): a boolean as it is, a number 0 or 1 as false or
    // true, anything else the row's default; a row of type Bool reads with the
    // store's boolean reader (missing: false). A new one needs no accessor of
    // its own: flag(), setFlag() and watch() take its key.

    /// The value of a Bool preference; `key` names one (else false).
    bool flag(Key key) const;
    void setFlag(Key key, bool on);
    /// Calls `onChange` after each change of `key`'s value, for as long as
    /// `context` lives, as the key's own signal would be emitted.
    QMetaObject::Connection watch(Key key, const QObject* context, std::function<void()> onChange) const;

    bool notifications() const { return flag(Key::Notifications); }         ///< default on
    bool notificationSound() const { return flag(Key::NotificationSound); } ///< default on
    bool restoreSessions() const { return flag(Key::RestoreSessions); }     ///< default on
    bool autoTitles() const { return flag(Key::AutoTitles); }               ///< default on
    bool autoTrustFolders() const { return flag(Key::AutoTrustFolders); }   ///< default off
    bool copyOnSelect() const { return flag(Key::CopyOnSelect); }           ///< default on
    bool textBlink() const { return flag(Key::TextBlink); }                 ///< default on: blinking text blinks

    void setNotifications(bool on) { setFlag(Key::Notifications, on); }
    void setNotificationSound(bool on) { setFlag(Key::NotificationSound, on); }
    void setRestoreSessions(bool on) { setFlag(Key::RestoreSessions, on); }
    void setAutoTitles(bool on) { setFlag(Key::AutoTitles, on); }
    void setAutoTrustFolders(bool on) { setFlag(Key::AutoTrustFolders, on); }
    void setCopyOnSelect(bool on) { setFlag(Key::CopyOnSelect, on); }
    void setTextBlink(bool on) { setFlag(Key::TextBlink, on); }

    /// The four phone-push keys: "phoneServer" and "phoneTopic" as strings
    /// (missing: the default server, an empty topic), "phoneAlsoDone" with the
    /// store's boolean reader, "phoneIdleMinutes" as an integer (else 2).
    TalvoCore::Notifications::PhonePushConfig phonePush() const;
    /// Stores the four keys, in that order, as given: nothing is trimmed.
    void setPhonePush(const TalvoCore::Notifications::PhonePushConfig& config);

    /// The stored size, not limited; a missing size, one of 0 or less, or one
    /// beyond what a font can take (not finite, past the int range) reads as 13.
    double fontSize() const;
    /// Clamps to 9…28 and stores the number.
    void setFontSize(double size);
    /// The stored family; missing (or not text) means the system's monospaced font.
    std::optional<QString> fontFamily() const;
    /// Stores the family, or removes the key for nullopt.
    void setFontFamily(const std::optional<QString>& family);

    /// The terminal font: the stored family at the stored size (in pixels, one
    /// pixel per point), else the system's fixed-pitch font at that size.
    QFont terminalFont() const;

    /// Installed fixed-pitch families, without names starting with ".", without
    /// repeats, sorted by a case-insensitive comparison in the user's locale.
    static QStringList monospacedFamilies();

    /// The theme choice, four keys written as one: whether the theme follows
    /// the system's light or dark appearance (default on), the theme used when
    /// it does not (default "Talvo Noc"), and those for a dark and a light
    /// appearance (defaults "Talvo Noc" and "Talvo Dzień"). An id is any stored
    /// text; whether such a theme exists is the theme manager's to decide.
    struct ThemeChoice {
        bool followsSystem = true;
        std::string fixedID;
        std::string darkID;
        std::string lightID;
        bool operator==(const ThemeChoice&) const = default;
    };
    ThemeChoice themeChoice() const;
    void setThemeChoice(const ThemeChoice& choice);

    /// Whether updates are looked for on their own (a Bool, default on).
    bool updateAutoCheck() const { return flag(Key::UpdateAutoCheck); }
    /// The stored feed when it is a valid URL with a scheme, else the built-in feed.
    QString updateFeedURL() const;
    /// The stored version texts; nullopt when none (or no text) is stored.
    std::optional<QString> updateSkippedVersion() const;
    void setUpdateSkippedVersion(const QString& version);
    std::optional<QString> updateAnnouncedVersion() const;
    void setUpdateAnnouncedVersion(const QString& version);

    /// Whether the file tree shows hidden files (the store's boolean reader;
    /// default off).
    bool filesShowHidden() const { return flag(Key::FilesShowHidden); }
    void setFilesShowHidden(bool show) { setFlag(Key::FilesShowHidden, show); }
    /// The sidebar's mode as stored ("sessions", "files", "changes"); empty
    /// when none is stored. The sidebar reads the name.
    QString sidebarMode() const;
    void setSidebarMode(const QString& mode);

    // The Claude window's own preferences. Each setter writes at once, also
    // when the value does not change.

    /// Any stored string unchanged; else "sonnet".
    QString chatModel() const;
    void setChatModel(const QString& model);
    /// The stored tab text, or an empty string when none is stored.
    QString claudeTab() const;
    void setClaudeTab(const QString& tab);
    /// Exact raw value of a kind, else the first kind.
    TalvoCore::Writer::WriterPrompt::Kind writerKind() const;
    void setWriterKind(TalvoCore::Writer::WriterPrompt::Kind kind);
    /// Exact raw value of a tone, else "Rzeczowy".
    TalvoCore::Writer::WriterPrompt::Tone writerTone() const;
    void setWriterTone(TalvoCore::Writer::WriterPrompt::Tone tone);
    /// Any stored string unchanged; else "sonnet".
    QString writerModel() const;
    void setWriterModel(const QString& model);
    /// A stored Boolean (or 0/1); anything else reads as true.
    bool writerStraightQuotes() const { return flag(Key::WriterStraightQuotes); }
    void setWriterStraightQuotes(bool straight) { setFlag(Key::WriterStraightQuotes, straight); }

    /// The stored shortcut overrides. A missing key, a value that is not a
    /// dictionary, or a dictionary with any value that is not a text, reads
    /// as no overrides.
    QMap<QString, QString> shortcutOverrides() const;
    /// Replaces the whole stored dictionary (an empty one removes the key).
    void setShortcutOverrides(const QMap<QString, QString>& overrides);

    /// A window's saved frame; empty when none is stored.
    QByteArray mainWindowFrame() const;
    /// Stores the frame and puts the file on disk at once: after a logout's
    /// save the session may end the process unasked.
    void setMainWindowFrame(const QByteArray& geometry);
    QByteArray settingsWindowFrame() const;
    void setSettingsWindowFrame(const QByteArray& geometry);
    QByteArray claudeWindowFrame() const;
    void setClaudeWindowFrame(const QByteArray& geometry);

    /// `handler` runs from the event loop with the title and the message the
    /// user is told for each damaged preferences file found from now on (the
    /// file was moved aside when it was read), and soon for those found
    /// before; an empty handler stops it. The file is one for the process, so
    /// the handler is too: the last one set is the one called.
    void setDamageHandler(std::function<void(const QString& title, const QString& message)> handler);

signals:
    void notificationsChanged(bool on);
    void notificationSoundChanged(bool on);
    void restoreSessionsChanged(bool on);
    void autoTitlesChanged(bool on);
    void autoTrustFoldersChanged(bool on);
    void copyOnSelectChanged(bool on);
    void textBlinkChanged(bool on);
    /// One signal for the four phone keys, which are read and written as one value.
    void phonePushChanged();
    void fontSizeChanged();
    void fontFamilyChanged();
    /// One signal for the four theme keys, written as one value.
    void themeChoiceChanged();
    void updateAutoCheckChanged(bool on);
    void updateFeedURLChanged();
    void updateSkippedVersionChanged();
    void updateAnnouncedVersionChanged();
    void filesShowHiddenChanged(bool show);
    void sidebarModeChanged();
    void chatModelChanged();
    void claudeTabChanged();
    void writerKindChanged();
    void writerToneChanged();
    void writerModelChanged();
    void writerStraightQuotesChanged(bool straight);
    void shortcutOverridesChanged();
    void mainWindowFrameChanged();
    void settingsWindowFrameChanged();
    void claudeWindowFrameChanged();

private:
    Q_DISABLE_COPY_MOVE(Preferences)

    /// Every value a reader can get, one for each key in its order, to tell
    /// which of them a write changed.
    using Values = std::vector<QVariant>;
    Values read() const;
    /// A stored Bool read as an object, with `fallback` (SettingsStore::flag).
    bool storedFlag(const QString& key, bool fallback) const;
    std::optional<QString> text(const QString& key) const;
    /// A Text row's value, with the row's default.
    QString textOrDefault(Key key) const;
    void setText(const QString& key, const QString& value);
    QByteArray frame(const QString& key) const;
    /// Takes the values listeners were told last, when none are held (at the
    /// first use, and after the store moved to another file).
    void remember() const;
    /// Compares the values now in force with those listeners were told last,
    /// and tells them of each difference.
    void announce();
    /// Holds every object's announcements back while a setter writes several
    /// keys, then makes them all at once.
    class Writing;

    int m_listener = 0;
    /// Announces each change by its key, for watch().
    PreferenceChanges* m_changes = nullptr;
    mutable std::optional<Values> m_told;
    mutable bool m_remembering = false;
};
