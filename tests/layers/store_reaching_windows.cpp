// Built by the suite twice: with the windows' library it compiles; with only the store's, a
// store file that reaches for a window's header must not.
#include "ui/kit/widgets.h"

int storeReachingWindows()
{
    return widgets::button(QString(), "probe") != nullptr;
}
