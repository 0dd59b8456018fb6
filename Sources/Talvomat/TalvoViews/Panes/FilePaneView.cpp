/*
 * Places a file preview under the pane's header and reads the path and the diff flag again when
 * the store reports a change of this pane's own session.
 */
#include "TalvoViews/Panes/FilePaneView.h"

#include "TalvoServices/NativePath.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Panes/PaneHeader.h"
#include "TalvoViews/Preview/FilePreviewView.h"

using TalvoCore::Support::Uuid;

FilePaneView::FilePaneView(const Uuid& sessionID, StoreAdapter& store, ThemeManager& themes,
                           const Preferences& preferences, QWidget* parent)
    : PaneView(sessionID, store, themes, parent)
{
    m_preview = new FilePreviewView(preferences, this);
    connect(&store, &StoreAdapter::sessionChanged, this, [this](const Uuid& id) {
        if (id == m_sessionID)
            showFileFromStore();
    });
    showFileFromStore();
    // Called here because a virtual call made in the base constructor does not reach this
    // override.
    applyTheme();
    raiseFloating();
}

void FilePaneView::resizeEvent(QResizeEvent* event)
{
    PaneView::resizeEvent(event);
    placeChildren();
}

void FilePaneView::placeChildren()
{
    PaneView::placeChildren();
    const int top = PaneHeader::kHeight;
    // In a pane lower than the header the height stays at 0 instead of going negative.
    m_preview->setGeometry(0, top + 2, width(), qMax(0, height() - top - 2));
}

void FilePaneView::applyTheme()
{
    PaneView::applyTheme();
    m_preview->setColors(PreviewColors::fromPalette(m_themes.current().terminal));
}

void FilePaneView::showFileFromStore()
{
    const auto session = m_store.store().session(m_sessionID);
    // Without a session or a path the preview keeps what it showed.
    if (session && session->filePath)
        m_preview->showFile(NativePath::decode(*session->filePath), session->showDiff);
}
