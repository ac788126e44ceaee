// The module's lock balance less the one picture it keeps for the whole process on
// purpose: the 64 x 64 picture tile paintings draw through. Zero once every surface is
// closed and every reference the module took is given back.
#pragma once

#include <cstdint>

#include "host/host.h"

inline int64_t locksBeyondTilePicture(host::Host& h) {
    const int64_t balance = h.moduleLockBalance();
    for (HostRef made : h.moduleMadePictures()) {
        if (h.pictureWidth(made) == 64 && h.moduleLocks(made) == 1) return balance - 1;
    }
    return balance;
}
