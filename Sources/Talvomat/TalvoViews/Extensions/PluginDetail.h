#pragma once

// The right column of the plugins tab for one plugin: where it comes from,
// what it is for (Polish when translated, the author's English one click
// away), the actions that fit its state, its source link (http and https
// only) and, once installed, what it adds and what it always costs. Rebuilt
// whenever the entry, the running actions, the compositions or the
// translations change; the author's text folds up again when another plugin
// is shown.

#include "TalvoCore/Plugins/PluginCatalog.h"
#include "TalvoCore/Plugins/PluginDetails.h"

#include <QScrollArea>

#include <optional>

class ExtensionsModel;
class QToolButton;

class PluginDetail : public QScrollArea {
    Q_OBJECT
public:
    PluginDetail(ExtensionsModel* model, QWidget* parent = nullptr);

    /// Shows `entry` (a copy of the catalogue's row).
    void setEntry(const TalvoCore::Plugins::PluginEntry& entry);
    const std::optional<TalvoCore::Plugins::PluginEntry>& entry() const { return m_entry; }

private:
    void rebuild();
    // Every part is made inside the window, so it takes the window's palette.
    QWidget* section(const QString& title, QWidget* content, QWidget* parent);
    QWidget* detailsBlock(const TalvoCore::Plugins::PluginDetails& details, QWidget* parent);

    ExtensionsModel* m_model;
    std::optional<TalvoCore::Plugins::PluginEntry> m_entry;
    bool m_authorOpen = false;
};
