// Text from outside (names, paths, typed lines) made fit for one line of a
// terminal, a log or a trace.
#ifndef L10N_PRINTABLE_H
#define L10N_PRINTABLE_H

#include <string>
#include <string_view>

namespace l10n {

// text with '\' as "\\" and, as \xHH a byte, every control character (C0,
// DEL, and C1 as the two bytes of its UTF-8), every character that does not
// show (blanks other than the space, zero-width marks, bidirectional
// controls, the byte-order mark) and every byte that is not part of valid
// UTF-8: it cannot start a new line, reach a terminal as an escape sequence
// or hide what it holds, and it reads back to the same bytes.
std::string printable(std::string_view text);

// The first character of text that printable escapes, a backslash aside;
// empty when there is none.
std::string_view first_hidden(std::string_view text);

} // namespace l10n

#endif
