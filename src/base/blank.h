// The blanks: the bytes that separate items on the console. Extraction skips
// them, so no letter is ever one, and the song file never stores one as a
// letter.
#ifndef SONGENTRY_BLANK_H_
#define SONGENTRY_BLANK_H_

namespace songentry {

// 0x09-0x0D (tab, line feed, vertical tab, form feed, carriage return) and
// 0x20 (space).
inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace songentry

#endif  // SONGENTRY_BLANK_H_
