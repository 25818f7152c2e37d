// The framework's umbrella header.
#pragma once

#include <tlx/types.h>
#include <tlx/init.h>
#include <tlx/object.h>
#include <tlx/miniobject.h>
#include <tlx/structure.h>
#include <tlx/caps.h>
#include <tlx/value.h>
#include <tlx/padtemplate.h>
#include <tlx/pad.h>
#include <tlx/element.h>
#include <tlx/debug.h>
#include <tlx/buffer.h>
#include <tlx/sample.h>
#include <tlx/datetime.h>
#include <tlx/taglist.h>
#include <tlx/toc.h>
#include <tlx/context.h>
#include <tlx/event.h>
#include <tlx/query.h>
#include <tlx/message.h>
#include <tlx/bus.h>
#include <tlx/clock.h>
#include <tlx/bin.h>
#include <tlx/pipeline.h>
#include <tlx/basesrc.h>
#include <tlx/basesink.h>
#include <tlx/basetransform.h>
#include <tlx/ghostpad.h>
#include <tlx/iterator.h>
#include <tlx/parse.h>
#include <tlx/segment.h>
#include <tlx/utils.h>

#if __has_include(<tlx/registry.h>)
#include <tlx/registry.h>
#endif
#if __has_include(<tlx/plugin.h>)
#include <tlx/plugin.h>
#endif
#if __has_include(<tlx/pluginfeature.h>)
#include <tlx/pluginfeature.h>
#endif
#if __has_include(<tlx/elementfactory.h>)
#include <tlx/elementfactory.h>
#endif
#include <tlx/typefindfactory.h>
#include <tlx/tracer.h>
#include <tlx/tracerfactory.h>
#include <tlx/deviceproviderfactory.h>
#include <tlx/device.h>
#include <tlx/devices.h>
#include <tlx/dynamictypefactory.h>
#include <tlx/urihandler.h>
#include <tlx/preset.h>
#include <tlx/loader.h>
