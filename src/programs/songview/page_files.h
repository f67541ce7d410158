// The files of songview's page, held in the program itself, so that it
// serves them wherever it is installed and reads no file to serve them.
// Each is made at build time from its source file by
// cmake/embed_file.cmake.
#ifndef SONGENTRY_PAGE_FILES_H_
#define SONGENTRY_PAGE_FILES_H_

#include <string_view>

namespace songentry {

// src/programs/songview/page.html: the page, its style and its script.
extern const std::string_view kPageHtml;
// third_party/abcjs/abcjs-basic-min.js: abcjs (MIT), which draws the staff.
extern const std::string_view kAbcjsScript;

}  // namespace songentry

#endif  // SONGENTRY_PAGE_FILES_H_
