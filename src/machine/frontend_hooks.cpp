/*
 * Points every hook at an empty function from start-up on, so callers need no null check before
 * calling one.
 */
#include "machine/frontend_hooks.h"

namespace {
void nothing() {}
void nothing_name(const char*) {}
} // namespace

FrontendHooks frontend_hooks = {nothing, nothing, nothing, nothing, nothing, nothing, nothing_name, nothing};

void frontend_hooks_reset() { frontend_hooks = FrontendHooks{nothing, nothing, nothing, nothing, nothing, nothing, nothing_name, nothing}; }
