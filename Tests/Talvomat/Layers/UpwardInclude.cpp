// Built only by the AppUpwardIncludeRefused test, which expects it to fail:
// the services sit below the views, so a view's header is out of their reach.
#include "TalvoServices/Commands.h"
#include "TalvoViews/Panes/PaneAreaView.h"
