/*
 * Builds the two command frames as byte strings, placing the texts between ESC and '|' separators
 * unchanged.
 */
#include "frame.h"

namespace frame {

std::string general(const std::string &code, const Parameters &parameters)
{
    std::string out;
    out += kEsc;
    out += '|';
    out += code;
    out += '|';
    for (const std::string &p : parameters) {
        // Code "09" with parameters "A", "", "B" gives ESC|09|A|B|ESC.
        if (p.empty())
            continue;
        out += p;
        out += '|';
    }
    out += kEsc;
    return out;
}

std::string check(const Check &f)
{
    std::string out;
    out += kEsc;
    out += "|57|";
    for (const std::string *field :
         {&f.bank, &f.value, &f.payee, &f.place, &f.day, &f.month, &f.year}) {
        out += *field;
        out += '|';
    }
    out += f.comment;
    out += "\r\n\r\n|";
    out += kEsc;
    return out;
}

} // namespace frame
