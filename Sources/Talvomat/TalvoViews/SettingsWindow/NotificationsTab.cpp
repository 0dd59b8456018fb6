/*
 * The controls here edit the Preferences, and one refresh copies all stored values back into them
 * whenever the preferences or the phone result change. The phone settings are stored as one value,
 * so each of their handlers fetches the current value, changes one member and stores the whole.
 * The outcome of a test message takes another route: it is put into the SettingsModel, whose
 * signal brings it to the label.
 */
#include "TalvoViews/SettingsWindow/NotificationsTab.h"

#include "TalvoServices/Notifier.h"
#include "TalvoCore/Notifications/PhonePush.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoViews/SettingsWindow/SecondaryLabel.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoWidgets/NamedComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace PhonePush = TalvoCore::Notifications::PhonePush;

namespace {

// Minutes, in the same order as the entries the constructor adds to m_idle. refresh uses a
// position here as the picker's index, so 5, at position 2, selects "5 min"; a choice added or
// moved in one place must be changed in the other.
constexpr int kIdleChoices[] = {0, 2, 5, 15};

} // namespace

// The notifier may be null, in which case sendTest does nothing. The model and its preferences are
// held by reference and must outlive the tab.
NotificationsTab::NotificationsTab(SettingsModel& model, Notifier* notifier, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(model.preferences())
    , m_notifier(notifier)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(14);

    auto* desktop = new QGroupBox(this);
    auto* desktopColumn = new QVBoxLayout(desktop);
    m_notifications = new QCheckBox(QStringLiteral("Powiadomienia, gdy Claude czeka albo skończył"), desktop);
    m_sound = new QCheckBox(QStringLiteral("Dźwięk powiadomień"), desktop);
    desktopColumn->addWidget(m_notifications);
    desktopColumn->addWidget(m_sound);
    desktopColumn->addWidget(new SecondaryLabel(
        QStringLiteral("Powiadomienie pojawia się tylko wtedy, gdy sesji nie widać na ekranie albo Talvomat jest w tle. "
                       "Licznik w panelu pokazuje sesje, które czekają."),
        desktop));
    // Looked up once, while the tab is built. Without a known settings program there is no button
    // at all.
    if (const auto command = systemSettingsCommand()) {
        auto* open = new QPushButton(QStringLiteral("Ustawienia powiadomień systemu…"), desktop);
        auto* row = new QHBoxLayout;
        row->addWidget(open);
        row->addStretch(1);
        desktopColumn->addLayout(row);
        connect(open, &QPushButton::clicked, this, [command] {
            // The first element is the program, the rest its arguments. Started detached, the
            // settings program keeps running after this application quits.
            QProcess::startDetached(command->first(), command->mid(1));
        });
    }
    outer->addWidget(desktop);

    auto* phone = new QGroupBox(QStringLiteral("Na telefon (ntfy)"), this);
    auto* form = new QFormLayout(phone);
    // Both policies are spelled out because their defaults depend on the widget style.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_topic = new QLineEdit(phone);
    m_topic->setPlaceholderText(QStringLiteral("puste = wyłączone"));
    // Named by its label: the row holds the button too, so the label has no buddy.
    m_topic->setAccessibleName(QStringLiteral("Temat"));
    m_random = new QPushButton(QStringLiteral("Wylosuj"), phone);
    auto* topicRow = new QHBoxLayout;
    topicRow->addWidget(m_topic, 1);
    topicRow->addWidget(m_random);
    form->addRow(QStringLiteral("Temat"), topicRow);
    m_server = new QLineEdit(phone);
    form->addRow(QStringLiteral("Serwer"), m_server);
    m_idle = new NamedComboBox(QStringLiteral("Wysyłaj, gdy nie ruszasz komputera od"), phone);
    // The data, not the text, is what gets stored: whole minutes, with 0 for sending at once.
    m_idle->addItem(QStringLiteral("od razu"), 0);
    m_idle->addItem(QStringLiteral("2 min"), 2);
    m_idle->addItem(QStringLiteral("5 min"), 5);
    m_idle->addItem(QStringLiteral("15 min"), 15);
    auto* idleRow = new QHBoxLayout;
    idleRow->addWidget(m_idle);
    idleRow->addStretch(1);
    form->addRow(QStringLiteral("Wysyłaj, gdy nie ruszasz komputera od"), idleRow);
    m_alsoDone = new QCheckBox(QStringLiteral("Także gdy Claude skończył (nie tylko gdy czeka)"), phone);
    form->addRow(m_alsoDone);
    m_test = new QPushButton(QStringLiteral("Wyślij próbne"), phone);
    m_result = new SecondaryLabel(QString(), phone);
    m_result->setWordWrap(true);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(m_test);
    testRow->addWidget(m_result, 1);
    testRow->addStretch(0); // the button keeps its size while there is no result
    form->addRow(testRow);
    form->addRow(new SecondaryLabel(phoneHelp(), phone));
    outer->addWidget(phone);
    outer->addStretch(1);

    // toggled fires for changes made by code as well, which is why refresh sets the boxes with
    // their signals blocked.
    connect(m_notifications, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setNotifications(on); });
    connect(m_sound, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setNotificationSound(on); });
    // textEdited fires for the user's typing only, not for setText, so a topic written by refresh
    // does not come back here. Each keystroke is stored at once.
    connect(m_topic, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto config = m_preferences.phonePush();
        config.topic = text.toStdString();
        m_preferences.setPhonePush(config);
    });
    connect(m_server, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto config = m_preferences.phonePush();
        config.server = text.toStdString();
        m_preferences.setPhonePush(config);
    });
    connect(m_random, &QPushButton::clicked, this, [this] {
        auto config = m_preferences.phonePush();
        // The field is not touched here: the new topic reaches it through phonePushChanged and
        // refresh.
        config.topic = PhonePush::randomTopic();
        m_preferences.setPhonePush(config);
    });
    connect(m_idle, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        auto config = m_preferences.phonePush();
        config.idleMinutes = m_idle->itemData(index).toInt();
        m_preferences.setPhonePush(config);
    });
    connect(m_alsoDone, &QCheckBox::toggled, this, [this](bool on) {
        auto config = m_preferences.phonePush();
        config.alsoDone = on;
        m_preferences.setPhonePush(config);
    });
    connect(m_test, &QPushButton::clicked, this, &NotificationsTab::sendTest);

    connect(&m_preferences, &Preferences::notificationsChanged, this, &NotificationsTab::refresh);
    connect(&m_preferences, &Preferences::notificationSoundChanged, this, &NotificationsTab::refresh);
    connect(&m_preferences, &Preferences::phonePushChanged, this, &NotificationsTab::refresh);
    connect(&m_model, &SettingsModel::phoneResultChanged, this, &NotificationsTab::refresh);
    // Shows the stored values, and also a test result the model still holds from an earlier tab.
    refresh();
}

// GNOME's program is tried first, so it wins where both are installed. findExecutable gives an
// empty string for a program it does not find in PATH.
std::optional<QStringList> NotificationsTab::systemSettingsCommand()
{
    if (const QString gnome = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center")); !gnome.isEmpty())
        return QStringList{gnome, QStringLiteral("notifications")};
    if (const QString kde = QStandardPaths::findExecutable(QStringLiteral("systemsettings")); !kde.isEmpty())
        return QStringList{kde, QStringLiteral("kcm_notifications")};
    return std::nullopt;
}

QString NotificationsTab::phoneHelp()
{
    // The host comes from the default server, not from the one typed into the form, so the warning
    // about public topics does not follow the field. The length is passed along, so the text needs
    // no terminating zero.
    const QString host = QUrl(QString::fromUtf8(PhonePush::defaultServer.data(),
                                                static_cast<qsizetype>(PhonePush::defaultServer.size())))
                             .host();
    return QStringLiteral("Zainstaluj na telefonie aplikację ntfy i zasubskrybuj ten sam temat. Na %1 temat jest publiczny "
                          "dla każdego, kto zna jego nazwę — dlatego losowany. Treść powiadomienia to nazwa projektu, "
                          "sesji i to, na co Claude czeka.")
        .arg(host);
}

void NotificationsTab::sendTest()
{
    if (!m_notifier)
        return;
    // Set before the message is posted; set afterwards, it could overwrite an answer that had
    // already come.
    m_model.setPhoneResult(QStringLiteral("Wysyłam…"));
    // The model outlives the tab (the window controller owns both); the
    // result is kept even when the window was closed meanwhile.
    QPointer<SettingsModel> model(&m_model);
    m_notifier->postPhone(QStringLiteral("Talvomat"), QStringLiteral("Próbne powiadomienie — działa."), true,
                          m_preferences.phonePush(), [model](std::optional<QString> outcome) {
                              // An empty outcome means the message was sent. Otherwise the text it
                              // carries is shown as it is.
                              if (model)
                                  model->setPhoneResult(outcome.value_or(QStringLiteral("Wysłane — sprawdź telefon.")));
                          });
}

void NotificationsTab::refresh()
{
    // The blocker lasts for one call of apply and then restores the earlier state. Without it,
    // setting a box would run its handler, which would write to the preferences in the middle of a
    // refresh.
    const auto quietly = [](auto* widget, auto apply) {
        const QSignalBlocker quiet(widget);
        apply(widget);
    };
    quietly(m_notifications, [this](QCheckBox* box) { box->setChecked(m_preferences.notifications()); });
    quietly(m_sound, [this](QCheckBox* box) { box->setChecked(m_preferences.notificationSound()); });
    // With notifications off the sound box is greyed out but keeps its stored choice, which shows
    // again when they are turned back on.
    m_sound->setEnabled(m_preferences.notifications());
    const auto phone = m_preferences.phonePush();
    const QString topic = QString::fromStdString(phone.topic);
    const QString server = QString::fromStdString(phone.server);
    // Rewriting a field the user types in would move the cursor.
    if (m_topic->text() != topic)
        quietly(m_topic, [&topic](QLineEdit* field) { field->setText(topic); });
    // Same guard as for the topic: while the user types, the stored text already equals the
    // field's, so the cursor stays put.
    if (m_server->text() != server)
        quietly(m_server, [&server](QLineEdit* field) { field->setText(server); });
    // A stored 15 gives index 3. A stored 7 matches nothing and stays -1, which leaves the picker
    // blank and the stored value unchanged.
    int idleIndex = -1;
    for (int i = 0; i < static_cast<int>(std::size(kIdleChoices)); ++i)
        if (kIdleChoices[i] == phone.idleMinutes)
            idleIndex = i;
    // A stored value that is none of the choices selects none.
    quietly(m_idle, [idleIndex](QComboBox* picker) { picker->setCurrentIndex(idleIndex); });
    quietly(m_alsoDone, [&phone](QCheckBox* box) { box->setChecked(phone.alsoDone); });
    // Asks the stored settings, so the button follows the topic and server as they are edited.
    m_test->setEnabled(phone.enabled());
    m_result->setText(m_model.phoneResult().value_or(QString()));
    // Without a result the label is hidden and takes no room in the test row.
    m_result->setVisible(m_model.phoneResult().has_value());
}
