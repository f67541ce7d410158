// Where streamed output goes: an export written as it is made, a chunk at
// a time, so that memory stays the same for a tune of any length.
#ifndef SONGENTRY_BYTE_SINK_H_
#define SONGENTRY_BYTE_SINK_H_

#include <functional>
#include <string>
#include <string_view>

namespace songentry {

// Takes the next bytes, in order; false with *err set when they could not
// be taken, after which the writer stops and hands over nothing more.
using ByteSink = std::function<bool(std::string_view bytes, std::string* err)>;

}  // namespace songentry

#endif  // SONGENTRY_BYTE_SINK_H_
