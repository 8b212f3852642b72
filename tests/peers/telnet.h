// Telnet as a test's own peer or client sees it: the data bytes with 0xFF
// doubled going out, and the commands dropped coming in. Option requests go
// unanswered; ser2net carries data without their answers.
#pragma once

#include <string>
#include <string_view>

namespace peers {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253,
                        kDont = 254;

inline std::string telnet_escape(std::string_view data)
{
    std::string out;
    for (const char c : data) {
        out.push_back(c);
        if (static_cast<unsigned char>(c) == kIac)
            out.push_back(c);
    }
    return out;
}

// Undoes telnet's escaping as bytes arrive, a command split anywhere.
class TelnetReader {
public:
    std::string feed(std::string_view in)
    {
        std::string data;
        for (const char c : in) {
            const auto b = static_cast<unsigned char>(c);
            switch (m_state) {
            case State::Data:
                if (b == kIac)
                    m_state = State::Iac;
                else
                    data.push_back(c);
                break;
            case State::Iac:
                if (b == kIac) {
                    data.push_back(c);
                    m_state = State::Data;
                } else if (b == kSb) {
                    m_state = State::Sub;
                } else {
                    m_state = b >= kWill && b <= kDont ? State::Option : State::Data;
                }
                break;
            case State::Option:
                m_state = State::Data;
                break;
            case State::Sub:
                if (b == kIac)
                    m_state = State::SubIac;
                break;
            case State::SubIac:
                m_state = b == kSe ? State::Data : State::Sub;
                break;
            }
        }
        return data;
    }

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    State m_state = State::Data;
};

} // namespace peers
