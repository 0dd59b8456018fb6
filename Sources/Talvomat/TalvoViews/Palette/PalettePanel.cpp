#include "TalvoViews/Palette/PalettePanel.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Palette/PaletteList.h"
#include "TalvoViews/Palette/PaletteModel.h"
#include "TalvoWidgets/SymbolIcon.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

bool opensInside(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized();
}

} // namespace

PalettePanel::PalettePanel(PaletteModel* model, const TalvoCore::Themes::Theme& theme, QWidget* parent)
    : QWidget(parent, opensInside(parent) ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint)
    , m_model(model)
    , m_ui(theme.ui)
{
    model->setParent(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(kWidth, kHeight);
    setAccessibleName(QStringLiteral("Szukaj wszystkiego"));

    // The theme in force when the panel opened; it does not follow later changes.
    QPalette colours = ThemePalette::palette(theme);
    colours.setColor(QPalette::Window, ThemePalette::color(m_ui.sidebar));
    colours.setColor(QPalette::Base, ThemePalette::color(m_ui.sidebar));
    colours.setColor(QPalette::Text, ThemePalette::color(m_ui.text));
    colours.setColor(QPalette::PlaceholderText, ThemePalette::dimText(m_ui));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 10);
    header->setSpacing(8);
    auto* glass = new QLabel(this);
    glass->setPixmap(SymbolIcon::pixmap(QStringLiteral("magnifyingglass"), 16, ThemePalette::color(m_ui.muted),
                                        devicePixelRatioF()));
    header->addWidget(glass);
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Szukaj sesji, polecenia, motywu, rozmowy…"));
    // The placeholder is what a reader gives as the field's description; the name is its own.
    m_field->setAccessibleName(QStringLiteral("Szukaj"));
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(15);
    m_field->setFont(fieldFont);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // No style sheet: it would give the field the application's palette in place of the
    // panel's (dark text on a dark theme). Without a frame it paints Base, the panel's colour.
    m_field->installEventFilter(this);
    header->addWidget(m_field, 1);
    layout->addLayout(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette lineColour = divider->palette();
    lineColour.setColor(QPalette::Window, ThemePalette::color(m_ui.line));
    divider->setPalette(lineColour);
    layout->addWidget(divider);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(6, 6, 6, 6);
    body->setSpacing(0);
    m_listModel = new PaletteListModel(model, this);
    m_list = new QListView(this);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new PaletteRowDelegate(model, m_ui, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { pickRow(index.row()); });
    m_list->setAccessibleName(QStringLiteral("Wyniki"));
    body->addWidget(m_list, 1);
    m_empty = new QLabel(QStringLiteral("Nic nie pasuje"), this);
    m_empty->setTextFormat(Qt::PlainText);
    QPalette dim = m_empty->palette();
    dim.setColor(QPalette::WindowText, ThemePalette::dimText(m_ui));
    m_empty->setPalette(dim);
    m_empty->setContentsMargins(10, 10, 10, 10);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->addWidget(m_empty, 1);
    layout->addLayout(body, 1);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& query) {
        // A new query puts the highlight on the top row. When it was there
        // already the model says nothing, but that row is another one now:
        // a reader hears what Enter would pick after each keystroke.
        const int before = m_model->selection();
        m_model->setQuery(query);
        const int row = m_model->selection();
        if (row == before && row >= 0 && row < m_model->filteredCount())
            announceSelection(row);
    });
    connect(model, &PaletteModel::selectionChanged, this, [this] {
        m_list->viewport()->update();
        const int row = m_model->selection();
        if (row >= 0 && row < m_model->filteredCount()) {
            m_list->scrollTo(m_listModel->index(row), QAbstractItemView::EnsureVisible);
            announceSelection(row);
        }
    });
    connect(model, &PaletteModel::queryChanged, this, &PalettePanel::refreshEmpty);
    connect(model, &PaletteModel::itemsChanged, this, &PalettePanel::refreshEmpty);
    // Losing key status closes the palette: switching to another application.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && isVisible())
            close();
    });
    refreshEmpty();
    setFocusProxy(m_field);
}

void PalettePanel::announceSelection(int row)
{
    // The keyboard stays in the search field and the list only paints the
    // model's highlight: making the row the list's current one is what has Qt
    // announce it as the focused row (as a combo box's popup does); it is
    // announced as selected too.
    const QModelIndex index = m_listModel->index(row);
    if (m_list->currentIndex() != index) {
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
        // The same row with another item in it (a new query): Qt announces a
        // change of row only.
        QAccessibleEvent focus(m_list, QAccessible::Focus);
        focus.setChild(row);
        QAccessible::updateAccessibility(&focus);
    }
    QAccessibleEvent selection(m_list, QAccessible::Selection);
    selection.setChild(row);
    QAccessible::updateAccessibility(&selection);
}

void PalettePanel::refreshEmpty()
{
    const bool empty = m_model->filteredCount() == 0;
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
}

QPoint PalettePanel::placement(QWidget* window, const QRect& screen)
{
    if (!window)
        return {screen.x() + (screen.width() - kWidth) / 2, screen.y() + (screen.height() - kHeight) / 2};
    const QRect frame = window->frameGeometry();
    return {frame.center().x() - kWidth / 2, frame.top() + 70};
}

QPoint PalettePanel::placementInside(QWidget* window)
{
    // From the window's own geometry, not the screen's: on Wayland a window
    // does not know where it is, only how its frame lies around it.
    const QPoint at = placement(window, {}) - window->geometry().topLeft();
    return {std::clamp(at.x(), 0, std::max(0, window->width() - kWidth)),
            std::clamp(at.y(), 0, std::max(0, window->height() - kHeight))};
}

void PalettePanel::open(QWidget* window)
{
    m_focusBefore = QApplication::focusWidget();
    if (isOverlay()) {
        move(placementInside(window));
        window->installEventFilter(this); // follows the window's size
    } else {
        QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, kWidth, kHeight);
        move(window ? placement(window, area) : placement(nullptr, area));
    }
    if (!m_watching) {
        m_watching = true;
        qApp->installEventFilter(this); // clicks anywhere else
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && isVisible())
                closeUnlessInside(now);
        });
    }
    show();
    raise();
    if (isWindow())
        activateWindow();
    m_field->setFocus(Qt::PopupFocusReason);
}

void PalettePanel::closeUnlessInside(QWidget* widget)
{
    if (widget != this && !isAncestorOf(widget))
        close();
}

void PalettePanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_watching) {
        m_watching = false;
        qApp->removeEventFilter(this);
        disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    }
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    // The focus goes back where it was (a pane's terminal), not to the next
    // widget in the window's chain.
    QWidget* focus = QApplication::focusWidget();
    if (m_focusBefore && m_focusBefore->isVisible() && (!focus || focus == this || isAncestorOf(focus)))
        m_focusBefore->setFocus(Qt::OtherFocusReason);
}

void PalettePanel::pickRow(int row)
{
    if (row < 0 || row >= m_model->filteredCount())
        return;
    const int index = m_model->filteredIndexes()[row];
    close();
    emit picked(index);
}

bool PalettePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        if (auto* widget = qobject_cast<QWidget*>(watched))
            closeUnlessInside(widget); // the click goes on to what it hit
        return false;
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize && isOverlay()) {
        move(placementInside(parentWidget()));
        return false;
    }
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            m_model->moveDown();
            return true;
        case Qt::Key_Up:
            m_model->moveUp();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pickRow(m_model->selection());
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PalettePanel::paintEvent(QPaintEvent*)
{
    // Frameless, the panel has no border of its own: a hairline keeps it apart from the window below.
    QPainter painter(this);
    painter.setPen(ThemePalette::color(m_ui.line));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
