/*
 * Each functor gives back exactly one reference, so a pointer that is only borrowed needs its own
 * reference, as from xkb_keymap_ref, before a unique_ptr takes it.
 */
#pragma once

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

// Deleters that let std::unique_ptr own xkbcommon's reference-counted objects.
struct ContextUnref {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapUnref {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct ComposeUnref {
    void operator()(xkb_compose_table* table) const { xkb_compose_table_unref(table); }
};
struct ComposeStateUnref {
    void operator()(xkb_compose_state* state) const { xkb_compose_state_unref(state); }
};
