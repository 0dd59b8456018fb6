/*
 * Sets the accessible name first, then hands the box to AccessibleFactory::keepName().
 */
#include "TalvoWidgets/NamedComboBox.h"

#include "TalvoWidgets/AccessibleFactory.h"

NamedComboBox::NamedComboBox(const QString& name, QWidget* parent)
    : QComboBox(parent)
{
    setAccessibleName(name);
    AccessibleFactory::keepName(this);
}
