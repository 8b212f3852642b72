/*
 * Implements the double's recording and scripting and the C entry points it exports under the
 * library's names. Each entry point records a Call, which also runs the script's onCall hook, then
 * takes its next scripted answer, falling back to a default once that queue is empty. All state
 * sits in two file-level globals shared by every entry point; reset clears both, clearCalls only
 * the calls.
 */
#include "library_double.h"

#include "rd64kv32.h"

#include <cstring>

namespace library_double {
namespace {

Script g_script;
std::vector<Call> g_calls;

// Pops the front of the queue; an empty queue is left as it is and fallback is returned.
template <typename T> T next(std::deque<T> &queue, T fallback)
{
    if (queue.empty())
        return fallback;
    T value = queue.front();
    queue.pop_front();
    return value;
}

void record(Call call)
{
    g_calls.push_back(std::move(call));
    // The hook gets the Call already stored, so calls() inside it includes this entry.
    if (g_script.onCall)
        g_script.onCall(g_calls.back());
}

} // namespace

void reset()
{
    g_script = {};
    g_calls.clear();
}

void clearCalls()
{
    g_calls.clear();
}

Script &script()
{
    return g_script;
}
const std::vector<Call> &calls()
{
    return g_calls;
}

std::vector<std::string> entries()
{
    std::vector<std::string> names;
    for (const Call &c : g_calls)
        names.push_back(c.entry);
    return names;
}

std::string sentFrame()
{
    for (const Call &c : g_calls) {
        if (c.entry == "FormataTX")
            return c.text;
    }
    return "<none>";
}

} // namespace library_double

using namespace library_double;

extern "C" {

int32_t IniPortaStr(const char *porta)
{
    record({"IniPortaStr", porta ? porta : "", 0, {}, {}});
    return next(g_script.iniPortaStr, 1);
}

int32_t FechaPorta(void)
{
    record({"FechaPorta", {}, 0, {}, {}});
    return 0;
}

int32_t FormataTX(const char *comando)
{
    record({"FormataTX", comando ? comando : "", 0, {}, {}});
    return next(g_script.formataTX, 0);
}

int32_t Status_Rd64KV(int32_t *reservado, int32_t *ack, int32_t *st1, int32_t *st2)
{
    // The four integers are recorded as the caller handed them, before the answer overwrites those
    // it sets.
    record({"Status_Rd64KV", {}, 0, {}, {*reservado, *ack, *st1, *st2}});
    const StatusAnswer a = next(g_script.status, StatusAnswer{});
    if (a.reservado)
        *reservado = *a.reservado;
    if (a.ack)
        *ack = *a.ack;
    if (a.st1)
        *st1 = *a.st1;
    if (a.st2)
        *st2 = *a.st2;
    return a.result;
}

int32_t Le_Variaveis(char *variaveis)
{
    // RD64KV32_VARIABLES_MAX + 1 bytes of the caller's buffer are copied as they were on entry, so
    // the buffer must hold at least that many.
    record({"Le_Variaveis", {}, 0, std::string(variaveis, RD64KV32_VARIABLES_MAX + 1), {}});
    const VariablesAnswer a = next(g_script.variables, VariablesAnswer{});
    std::memcpy(variaveis, a.bytes.data(), a.bytes.size());
    // With terminate false no NUL is added, and whatever followed in the caller's buffer stays
    // after the bytes.
    if (a.terminate)
        variaveis[a.bytes.size()] = '\0';
    return a.result;
}

int32_t Retorna_ASCII(int32_t flag)
{
    record({"Retorna_ASCII", {}, flag, {}, {}});
    // With nothing scripted, the flag is echoed back.
    return next(g_script.retornaAscii, flag);
}
}
