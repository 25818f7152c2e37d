// Missing-plug-in messages: element messages whose structure
// "missing-plugin" has the string fields "type" ("decoder", "encoder",
// "element", "urisource", "urisink") and "name" (a description for people)
// and the field "detail" (caps for decoders and encoders, the factory name
// or protocol otherwise). Elements post them when they find media they
// cannot handle; players show the description and can hand the installer
// detail to tlx_install_plugins_sync.
//
// An installer detail is one line of five fields joined by "|":
//   tlx1.0|telixa-1.0|<program name>|<description>|<type>-<detail>
// for example "tlx1.0|telixa-1.0|tlx-viewer|FLAC decoder|decoder-audio/x-flac".
// The program name and description have "|" and control characters
// replaced by blanks.
#pragma once

#include <tlx/caps.h>
#include <tlx/element.h>
#include <tlx/message.h>

G_BEGIN_DECLS

// New element messages from element (may be NULL).
TlxMessage *tlx_missing_uri_source_message_new(TlxElement *element, const gchar *protocol);
TlxMessage *tlx_missing_uri_sink_message_new(TlxElement *element, const gchar *protocol);
TlxMessage *tlx_missing_element_message_new(TlxElement *element, const gchar *factory_name);
TlxMessage *tlx_missing_decoder_message_new(TlxElement *element, const TlxCaps *decode_caps);
TlxMessage *tlx_missing_encoder_message_new(TlxElement *element, const TlxCaps *encode_caps);

gboolean tlx_is_missing_plugin_message(TlxMessage *message);
// New texts, or NULL when message is not a missing-plug-in message.
gchar *tlx_missing_plugin_message_get_installer_detail(TlxMessage *message);
gchar *tlx_missing_plugin_message_get_description(TlxMessage *message);

// Installer details without a message (new texts).
gchar *tlx_missing_uri_source_installer_detail_new(const gchar *protocol);
gchar *tlx_missing_uri_sink_installer_detail_new(const gchar *protocol);
gchar *tlx_missing_element_installer_detail_new(const gchar *factory_name);
gchar *tlx_missing_decoder_installer_detail_new(const TlxCaps *decode_caps);
gchar *tlx_missing_encoder_installer_detail_new(const TlxCaps *encode_caps);

// TRUE when detail has the form above: printable ASCII or UTF-8 without
// control characters, starting "tlx1.0|", five fields, a type the messages
// use, and not starting with "-".
gboolean tlx_installer_detail_is_valid(const gchar *detail);

G_END_DECLS
