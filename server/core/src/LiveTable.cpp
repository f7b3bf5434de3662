// The state of a game in progress as the server sees it. The server relays games without
// following them yet, so nothing is known.
#include "server/GmsSvr.h"

LiveTable CGmsSvr::LiveTableOf(const ClientData*) const {
    return {};
}
