/*
 * Runs one picking of a past conversation. The constructor hands a loader to a worker thread, the
 * result returns through the model's finishLoading, and the model's signals then redraw the frame.
 * Typing, arrow keys and clicks go from the frame into the model, and refresh or selectRow bring
 * the new state back. Picking and cancelling meet in finish, which emits the result.
 */
#include "TalvoViews/Palette/ResumeDialog.h"

#include "TalvoCore/Support/HomeFolder.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString resumeHint()
{
    return QStringLiteral("↑↓ wybór · %1 wznów · Esc zamknij")
        .arg(QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText));
}

} // namespace

ResumeDialog::ResumeDialog(const QString& project, const QString& path, std::set<std::string> openIDs,
                           const TalvoCore::Themes::Theme& theme, QWidget* parent, Loader loader)
    : PickerDialog(QStringLiteral("Wznów rozmowę — ") + project, QStringLiteral("Szukaj po tytule…"), resumeHint(),
                   theme, QSize(620, 460), QSize(520, 360), parent)
    , m_model(new ResumeModel(this))
    , m_openIDs(std::move(openIDs))
{
    searchField()->setAccessibleName(QStringLiteral("Szukaj po tytule"));
    m_pool.setMaxThreadCount(1);
    connect(m_model, &ResumeModel::changed, this, &ResumeDialog::refresh);
    connect(m_model, &ResumeModel::selectionChanged, this, [this] { selectRow(m_model->selection()); });
    showSpinner();
    if (!loader)
        loader = folderLoader(path.toStdString(),
                              TalvoCore::Transcripts::ClaudeHistory::rootFromEnvironment(TalvoCore::Support::userHomeFolder()));
    QPointer<ResumeModel> guard(m_model);
    std::set<std::string> open = m_openIDs;
    m_pool.start([guard, loader = std::move(loader), open] {
        auto found = loader();
        // Queued with the model as context, so finishLoading runs on the model's thread, not on
        // the worker, where changing the model would race with the GUI.
        QMetaObject::invokeMethod(
            guard,
            [guard, found = std::move(found), open]() mutable {
                if (guard)
                    guard->finishLoading(std::move(found), open);
            },
            Qt::QueuedConnection);
    });
}

ResumeDialog::~ResumeDialog()
{
    // The model is a child object, destroyed only after this body, so it still exists while the
    // worker posts to it. Destroying the dialog during a load blocks here until the loader
    // returns.
    m_pool.waitForDone();
}

ResumeDialog::Loader ResumeDialog::folderLoader(const std::string& path, const std::string& root)
{
    return [path, root] { return TalvoCore::Transcripts::ClaudeHistory::conversations(path, root, kLimit); };
}

void ResumeDialog::refresh()
{
    if (m_model->loading()) {
        showSpinner();
        return;
    }
    const auto shown = m_model->filtered();
    if (shown.empty()) {
        showMessage(m_model->items().empty() ? QStringLiteral("Brak zapisanych rozmów Claude w tym folderze.")
                                             : QStringLiteral("Nic nie pasuje."));
        // No rows are handed over on this path, so the selection is passed on separately.
        selectRow(m_model->selection());
        return;
    }
    std::vector<ConversationRow> rows;
    rows.reserve(shown.size());
    for (const auto& conversation : shown)
        rows.push_back({conversation.id, QString::fromStdString(conversation.title), conversation.modified, {}, {}});
    showRows(rows, m_model->selection());
}

void ResumeDialog::queryEdited(const QString& text)
{
    m_model->type(text);
}

void ResumeDialog::moveSelection(int step)
{
    m_model->move(step);
}

void ResumeDialog::pickSelected()
{
    if (auto conversation = m_model->picked())
        finish(conversation);
}

void ResumeDialog::cancelPicking()
{
    finish(std::nullopt);
}

void ResumeDialog::rowSelected(const std::string& id)
{
    m_model->setSelection(id);
}

void ResumeDialog::rowPicked(const std::string& id)
{
    // Searches all loaded items by id, so the pick does not depend on the selection; an unknown id
    // reports nothing.
    for (const auto& conversation : m_model->items())
        if (conversation.id == id) {
            finish(conversation);
            return;
        }
}

void ResumeDialog::finish(const std::optional<Conversation>& conversation)
{
    if (m_finished)
        return;
    // Set before the emit, so a receiver that closes the dialog, and thereby cancels it, causes no
    // second report.
    m_finished = true;
    emit chosen(conversation);
}
