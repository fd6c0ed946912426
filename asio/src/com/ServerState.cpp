/*
 * Hands out the loaded library's one tServerState, made on first call.
 */
#include "ServerState.h"

tServerState& serverState()
{
    static tServerState state;
    return state;
}
