#pragma once
// Where the host's own head elements (charset and content security policy) go in an HTML page it
// serves or prints: inside the document's head, after its doctype and before any script. Ahead of the
// doctype they would switch the page to quirks mode; after a script they would leave it uncovered.
#include <string>
#include <string_view>

namespace corvani {

// The offset in `html` at which the host's head elements belong.
std::size_t headInsertionPoint(std::string_view html);

// `html` with `elements` inserted at headInsertionPoint().
std::string withHeadElements(std::string_view html, std::string_view elements);

}  // namespace corvani
