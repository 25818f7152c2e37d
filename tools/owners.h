// Scope owners for the framework types whose headers declare none, so that
// g_autoptr works for every reference the tools hold.
#pragma once

#include <glib.h>
#include <tlx/context.h>
#include <tlx/toc.h>

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxToc, tlx_toc_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxContext, tlx_context_unref)
