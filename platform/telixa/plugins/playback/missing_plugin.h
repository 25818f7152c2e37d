// Element messages that tell the application what it would need to
// install: structure "missing-plugin" with the string fields "type" (what
// is missing: "decoder", "urisource" or "element"), "name" (a description
// for people) and "detail": the caps a decoder would take (a caps value),
// the URI scheme, or the element's name. The same three kinds make the
// lines installers match: "decoder-<caps>", "urisource-<scheme>",
// "element-<name>".
#pragma once

#include <tlx/caps.h>
#include <tlx/message.h>

namespace tlx::media {

TlxMessage *missing_decoder_message(TlxObject *src, const TlxCaps *caps);
TlxMessage *missing_uri_source_message(TlxObject *src, const char *scheme);
TlxMessage *missing_element_message(TlxObject *src, const char *factory_name);

}  // namespace tlx::media
