#pragma once

// The core's id type as a Qt meta type, for signals that carry a project or
// session id. Declared once here: every header with such a signal includes it.

#include "TalvoCore/Support/Uuid.h"

#include <QMetaType>

Q_DECLARE_METATYPE(TalvoCore::Support::Uuid)
