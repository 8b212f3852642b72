/*
 * Maps each trigger to the words the window gives it: a caption whose & marks the mnemonic letter,
 * and a tooltip telling what the bench's window shows after the trigger. Triggers with no case
 * fall through to the end and get their name_of text as caption, with an empty tooltip.
 */
#include "faults.h"

#include "texts.h"

namespace emulator::window {

FaultText fault_text(Trigger trigger)
{
    // Each case returns at once, so only the default's break reaches the fallback below.
    switch (trigger) {
    case Trigger::PaperLow:
        return {ui(tr("Paper &low")),
                ui(tr("The roll drops to its near-end mark. After a sale the bench's window "
                      "shows ACK, Pouco Papel and Cupom aberto; the sale prints."))};
    case Trigger::PaperOut:
        return {ui(tr("Paper &out")),
                ui(tr("The roll is used up. After a sale the bench's window shows ACK, Fim de "
                      "Papel and Comando Nao Executado."))};
    case Trigger::ClockError:
        return {ui(tr("Cloc&k error")),
                ui(tr("The clock fails. After a sale the bench's window shows ACK, Erro no "
                      "Relogio and Comando Nao Executado."))};
    case Trigger::RamError:
        return {ui(tr("&Memory error")),
                ui(tr("The working memory fails. After a sale the bench's window shows ACK, Imp. "
                      "em Erro, Erro na Ram and Comando Nao Executado."))};
    case Trigger::MemoryFull:
        return {ui(tr("Fiscal memor&y full")),
                ui(tr("The fiscal memory is full. After a sale the bench's window shows ACK, "
                      "Memória Fiscal Lotada and Comando Nao Executado."))};
    case Trigger::NoCompanyIds:
        return {ui(tr("No company &IDs")),
                ui(tr("The company's IDs are gone. After a sale the bench's window shows ACK, "
                      "CGC/IE Nao Programado and Comando Nao Executado."))};
    case Trigger::Nak:
        return {ui(tr("&NAK")), ui(tr("The next command gets NAK and is not run: the bench's "
                                      "window shows NAK alone and leaves its memo."))};
    case Trigger::Silent:
        return {ui(tr("&Silent")),
                ui(tr("The next command gets no byte at all and is not run: after the ack wait "
                      "(2 s) the bench's window says \"Problemas ao Enviar o Comando\"."))};
    case Trigger::Slow:
        return {ui(tr("Slo&w reply")),
                ui(tr("The next reply goes out one byte at a time: under the library's byte wait "
                      "the usual answer comes seconds late; over it, \"Problemas ao Enviar o "
                      "Comando\"."))};
    case Trigger::Late:
        return {ui(tr("La&te answer")),
                ui(tr("The next command gets ACK at once and its answer --late-ms later (5.3 s): "
                      "after the answer wait (5 s) \"Problemas ao Enviar o Comando\", though the "
                      "command ran; the next command gets its own answer."))};
    case Trigger::Damaged:
        return {ui(tr("&Damaged answer")),
                ui(tr("The next answer has one bit flipped: after the answer wait (5 s) "
                      "\"Problemas ao Enviar o Comando\", though the command ran (the paper "
                      "shows it)."))};
    case Trigger::Oversize:
        return {ui(tr("O&versize answer")),
                ui(tr("The next answer's variables grow to 4000 characters: the usual answer, "
                      "the memo holding the first 3001."))};
    case Trigger::HangUp:
        return {ui(tr("&Hang up")),
                ui(tr("The next command gets ACK and half its answer, then the line drops: "
                      "\"Problemas ao Enviar o Comando\"; a new line takes its place."))};
    case Trigger::NewRoll:
        // Change paper and Clear also differ on the printed paper: Change paper takes it off,
        // Clear keeps it.
        return {ui(tr("Change &paper")),
                ui(tr("A fresh roll goes in and the printed one comes off: paper low and paper "
                      "out are gone, every other condition stays."))};
    case Trigger::Clear:
        return {ui(tr("&Clear")), ui(tr("A fresh roll, every condition and armed fault gone: the "
                                        "next command works. The printed paper stays."))};
    default:
        break;
    }
    // The caption comes from a std::string copy of name_of's text read as UTF-8; the tooltip stays
    // a null QString.
    return {QString::fromUtf8(std::string(name_of(trigger))), QString()};
}

} // namespace emulator::window
