// Company-form abbreviations of the bankrupt-names database: the dotted form
// beside each plain one in FallitiSinonimi, and the warning about an old
// bankrupt database.
#pragma once

#include <string_view>

#include "steps/StepContext.h"

namespace refdata {

struct SinonimoSocieta {
  std::string_view semplice;
  std::string_view puntato;
};

// The pairs in the order processed ("S.P.A" has no final dot).
inline constexpr SinonimoSocieta kSinonimiSocieta[] = {
    {"SNC", "S.N.C."},   {"SRL", "S.R.L."},   {"SAS", "S.A.S."},   {"SPA", "S.P.A"},
    {"SAPA", "S.A.P.A."}, {"SCRI", "S.C.R.I."}, {"SCRL", "S.C.R.L."}, {"SDF", "S.D.F."},
    {"SAA", "S.A.A."},   {"RL", "R.L."},     {"SC", "S.C."},
};

// MainModule->AggiornaTabellaFallitiSinonimi: adds each missing dotted form
// whose plain form is in the table. True when it reaches its end; false when
// an error was passed up to it.
bool AggiornaTabellaFallitiSinonimi(steps::StepContext& ctx);

inline constexpr std::string_view kTitoloFalliti = "Gestione Falliti";
inline constexpr std::string_view kAvvisoFalliti =
    "Attenzione!\r\n\r\nLa Banca dati dei Falliti non è aggiornata alla versione 2.0.";

// MainModule->ControlloVersioneFalliti: a message box when the bankrupt
// database is in use and not at version 2.0. Errors of the component are
// ignored: without it, or when it cannot answer, there is no warning.
void ControlloVersioneFalliti(steps::StepContext& ctx);

}  // namespace refdata
