#pragma once

// "Wygląd": the colour theme of the whole application (one fixed theme, or a
// night and a day theme while following the desktop), theme import and
// removal, and the terminal font with a live sample. The tab keeps no state:
// the theme state is the ThemeManager's, the font the preferences'; every change
// takes effect at once everywhere.

#include "TalvoCore/Themes/Theme.h"

#include <QWidget>

#include <optional>

class Preferences;
class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class SecondaryLabel;
class SettingsModel;
class ThemeGrid;
class ThemeManager;
class FontSample;

class AppearanceTab : public QWidget {
    Q_OBJECT
public:
    AppearanceTab(ThemeManager& themes, SettingsModel& model, QWidget* parent = nullptr);

    /// The badge of a theme's card: "włączony", "noc", "dzień" or none.
    std::optional<QString> badge(const TalvoCore::Themes::Theme& theme) const;
    /// Whether a theme's card carries the selection border.
    bool selected(const TalvoCore::Themes::Theme& theme) const;
    /// The grid's list: the built-in themes in their order, then the custom ones.
    std::vector<TalvoCore::Themes::Theme> themeList() const;

    /// What a click on a card does.
    void tap(const TalvoCore::Themes::Theme& theme);
    /// The context menu's items for a card: "Usuń motyw" for an imported theme only.
    static QStringList menuItems(const TalvoCore::Themes::Theme& theme);

    /// "Rozmiar: N pt" for a size in points (whole points, truncated).
    static QString sizeLabel(double size);
    /// The picker's first entry: the system's fixed font family and "(systemowa)".
    static QString systemFamilyLabel();

    ThemeGrid* grid() const { return m_grid; }
    QCheckBox* followToggle() const { return m_follow; }
    QComboBox* familyPicker() const { return m_family; }
    QLabel* sizeText() const { return m_size; }
    QToolButton* smallerButton() const { return m_smaller; }
    QToolButton* largerButton() const { return m_larger; }
    SecondaryLabel* hint() const { return m_hint; }
    FontSample* sample() const { return m_sample; }
    /// "Rozmiar zmienisz też skrótami …" with the menu's live keys.
    QString fontNote() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshThemes();
    void refreshFont();
    void showCardMenu(int index, const QPoint& globalPosition);
    void step(int direction);

    ThemeManager& m_themes;
    SettingsModel& m_model;
    Preferences& m_preferences;
    QCheckBox* m_follow;
    SecondaryLabel* m_hint;
    ThemeGrid* m_grid;
    QComboBox* m_family;
    QLabel* m_size;
    QToolButton* m_smaller;
    QToolButton* m_larger;
    FontSample* m_sample;
    SecondaryLabel* m_fontNote;
};

/// The terminal font's sample line on the current theme's terminal background.
class FontSample : public QWidget {
    Q_OBJECT
public:
    explicit FontSample(QWidget* parent = nullptr);
    inline static const QString kText = QStringLiteral("Ala ma kota → zażółć gęślą jaźń  { } [ ] 0O 1lI  ✻ ⎿");

    /// Shows the terminal font, as the preferences give it now, in the theme's colours.
    void refresh(const TalvoCore::Themes::Theme& theme, const QFont& font);
    const QFont& sampleFont() const { return m_font; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    QColor m_text;
    QColor m_background;
    QColor m_line;
};
