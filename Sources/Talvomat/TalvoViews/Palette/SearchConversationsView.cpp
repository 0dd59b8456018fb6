/*
 * Shows a search model that it does not own and turns the user's input into calls on it. Edits,
 * arrow keys and clicks change the model; its signals come back to refreshStatus for the header,
 * refreshContent for the message or rows, and selectRow for the highlight. Every pick or cancel
 * passes through finish, which emits at most one result. The window can also be drawn ahead of
 * time while hidden, and it announces its first real paint separately.
 */
#include "TalvoViews/Palette/SearchConversationsView.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Text/Unicode.h"

#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace {

QString searchHint()
{
    return QStringLiteral("↑↓ wybór · %1 wznów w jej folderze · Esc zamknij")
        .arg(QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText));
}

} // namespace

SearchConversationsView::SearchConversationsView(ConversationSearchModel* model, const TalvoCore::Themes::Theme& theme,
                                                 QWidget* parent)
    : PickerDialog(QStringLiteral("Szukaj w rozmowach"), QStringLiteral("Słowa z Twoich poleceń, np. cennik dywany"),
                   searchHint(), theme, QSize(700, 520), QSize(640, 440), parent)
    , m_model(model)
{
    m_busy = new QProgressBar(this);
    // An empty range makes Qt show a busy animation instead of a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(40, 6);
    headerLayout()->addWidget(m_busy, 0, Qt::AlignVCenter);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    QFont small = m_status->font();
    small.setPixelSize(11);
    m_status->setFont(small);
    QPalette secondary = m_status->palette();
    secondary.setColor(QPalette::WindowText, ThemePalette::color(ui().muted));
    m_status->setPalette(secondary);
    headerLayout()->addWidget(m_status);

    searchField()->setAccessibleName(QStringLiteral("Szukaj w rozmowach"));
    searchField()->setText(model->query());
    // The content is refreshed as well, because the message for an empty result depends on whether
    // indexing is still running.
    connect(model, &ConversationSearchModel::statusChanged, this, [this] {
        refreshStatus();
        refreshContent();
    });
    connect(model, &ConversationSearchModel::hitsChanged, this, &SearchConversationsView::refreshContent);
    connect(model, &ConversationSearchModel::selectionChanged, this, [this] {
        if (m_model)
            selectRow(m_model->selection());
    });
    refreshStatus();
    // The model may already hold a query and hits from earlier, so the first state is drawn here
    // without waiting for a signal.
    refreshContent();
}

void SearchConversationsView::prepareAhead()
{
    ensurePolished();
    if (layout())
        layout()->activate();
    // Drawn once off the screen: the glyphs and the style's pieces are
    // cached for the real frame.
    QImage image(size(), QImage::Format_RGB32);
    // render() goes through paintEvent. Without this flag the off-screen drawing would count as
    // the first paint, and firstPainted would go out before anything was on the display.
    m_paintingAhead = true;
    render(&image);
    m_paintingAhead = false;
    // Its native window is left to the showing: made now, the window would
    // already count among the application's windows (screen readers list
    // it) while hidden.
}

void SearchConversationsView::paintEvent(QPaintEvent* event)
{
    PickerDialog::paintEvent(event);
    // The exchange returns false the first time and true afterwards, so one real paint gets
    // through. During drawing ahead the left side is already true, so the exchange is skipped and
    // m_painted stays false.
    if (m_paintingAhead || std::exchange(m_painted, true))
        return;
    // Queued: the frame reaches the display when this paint returns.
    QMetaObject::invokeMethod(this, &SearchConversationsView::firstPainted, Qt::QueuedConnection);
}

bool SearchConversationsView::isSpinning() const
{
    // False also while the window itself is hidden, even if indexing runs, since Qt counts a child
    // as visible only when its parents are.
    return m_busy->isVisible();
}

QString SearchConversationsView::statusText(bool indexing, std::size_t count)
{
    // With 12 conversations this gives "12 rozmów" when idle and "Odświeżam…" while indexing;
    // indexing with a count of 0 is taken as the first run.
    if (!indexing)
        return QString::number(count) + QStringLiteral(" rozmów");
    return count > 0 ? QStringLiteral("Odświeżam…") : QStringLiteral("Pierwsze indeksowanie — chwilę potrwa");
}

QString SearchConversationsView::folderText(const std::optional<std::string>& cwd, const std::string& home)
{
    if (!cwd)
        return QStringLiteral("folder nieznany");
    if (*cwd == home)
        return QStringLiteral("~ (Sesje)");
    QString text = QString::fromStdString(*cwd);
    // Replacing an empty string would make Qt insert "~" around every character, so an unknown
    // home leaves the path as it is.
    if (!home.empty())
        text.replace(QString::fromStdString(home), QStringLiteral("~"));
    return text;
}

void SearchConversationsView::refreshStatus()
{
    if (!m_model)
        return;
    m_busy->setVisible(m_model->indexing());
    m_status->setText(statusText(m_model->indexing(), m_model->count()));
}

void SearchConversationsView::refreshContent()
{
    if (!m_model)
        return;
    const std::string trimmed = TalvoCore::Text::trimSpacesAndTabs(m_model->query().toStdString());
    // Counted after trimming, so "a" with spaces around it is still one character and shows the
    // hint.
    if (TalvoCore::Text::characterCount(trimmed) < 2) {
        showMessage(QStringLiteral("Wpisz co najmniej dwie litery. Szukam w tytułach rozmów i w tym, co pisałeś do "
                                   "Claude — bez ogonków („cennik dywanow” też znajdzie)."));
        messageLabel()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        selectRow(m_model->selection());
        return;
    }
    // The hint above aligns the same label to the top left, so the centring has to be restored for
    // the short messages.
    messageLabel()->setAlignment(Qt::AlignCenter);
    if (m_model->hits().empty()) {
        showMessage(m_model->indexing() ? QStringLiteral("Szukam…") : QStringLiteral("Nic nie pasuje."));
        selectRow(m_model->selection());
        return;
    }
    // Fetched once for all rows; folderText takes it as a parameter and so depends on its
    // arguments alone.
    const std::string home = TalvoCore::Support::homeFolder();
    std::vector<ConversationRow> rows;
    rows.reserve(m_model->hits().size());
    for (const auto& hit : m_model->hits())
        rows.push_back({hit.id(), QString::fromStdString(hit.conversation->title), hit.conversation->modified,
                        QString::fromStdString(hit.snippet), folderText(hit.conversation->cwd, home)});
    showRows(rows, m_model->selection());
}

void SearchConversationsView::queryEdited(const QString& text)
{
    if (m_model)
        m_model->setQuery(text);
}

void SearchConversationsView::moveSelection(int step)
{
    if (m_model)
        m_model->move(step);
}

void SearchConversationsView::pickSelected()
{
    // A missing model or hit still ends the picking, with an empty result that the receiver cannot
    // tell from a cancel.
    finish(m_model ? m_model->hit(m_model->selection()) : std::nullopt);
}

void SearchConversationsView::cancelPicking()
{
    finish(std::nullopt);
}

void SearchConversationsView::rowSelected(const std::string& id)
{
    if (m_model)
        m_model->setSelection(id);
}

void SearchConversationsView::rowPicked(const std::string& id)
{
    // Looks the row up by its own id, not by the selection; when no hit is found the dialog stays
    // open.
    if (m_model)
        if (auto hit = m_model->hit(id))
            finish(hit);
}

void SearchConversationsView::finish(const std::optional<TalvoCore::Transcripts::ConversationHit>& hit)
{
    if (m_finished)
        return;
    // Never reset, so one view serves one pick. It is set before the emit because the receiver may
    // close the window, which cancels again.
    m_finished = true;
    emit chosen(hit);
}
