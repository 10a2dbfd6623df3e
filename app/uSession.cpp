// The session values of one run, held by the main window and read by every window it opens.
#include "app/uSession.h"

namespace {

const TSessionValues* gSession = nullptr;

} // namespace

const TSessionValues* Session()
{
    return gSession;
}

void SessionSet(const TSessionValues* values)
{
    gSession = values;
}
