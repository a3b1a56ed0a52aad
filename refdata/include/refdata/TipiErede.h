// The heirs' relationships to the deceased, cisTipiEredi: the first set of
// categories, the full list with the codes of the electronic filing, and the
// single later additions.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbaccess/DbSession.h"
#include "steps/StepContext.h"

namespace refdata {

// One relationship of the full list.
struct TipoErede {
  std::string_view descrizione;
  int32_t tipoErede;
  int32_t codiceTelematico;
};

// The full list, in the order it is written.
inline constexpr TipoErede kTipiErede[] = {
    {"Coniuge", 1, 1},
    {"Parte unione civile", 1, 1},
    {"Figlio/Figlia", 2, 2},
    {"Padre/Madre", 5, 3},
    {"Nipote discendente", 10, 4},
    {"Nonno paterno/Nonna paterna", 6, 5},
    {"Nonno materno/Nonna materna", 7, 5},
    {"Pronipote discendente", 10, 6},
    {"Bisavo paterno", 6, 7},
    {"Bisavo materno", 7, 7},
    {"Figlio di pronipote in linea retta", 10, 8},
    {"Trisavo paterno", 6, 9},
    {"Trisavo materno", 7, 9},
    {"Fratello/Sorella", 3, 10},
    {"Fratello uni./Sorella uni.", 4, 11},
    {"Genitore del coniuge", 11, 12},
    {"Cognato/Cognata", 11, 13},
    {"Nonno del coniuge", 11, 14},
    {"Nipote collaterale", 8, 15},
    {"Zio/Zia", 8, 16},
    {"Nipote discend. del coniuge", 11, 17},
    {"Zio del coniuge", 11, 18},
    {"Bisavo del coniuge", 11, 19},
    {"Pronipote collaterale", 8, 20},
    {"Cugino/Cugina", 8, 21},
    {"Prozio/Prozia", 8, 22},
    {"Pronipote del coniuge", 11, 23},
    {"Figlio del coniuge", 11, 24},
    {"Figlio del cognato", 11, 25},
    {"Genero/Nuora", 11, 26},
    {"Nipote di nipote collaterale", 8, 27},
    {"Figlio di cugino", 8, 28},
    {"Secondo cugino", 8, 29},
    {"Fratello di bisavo", 8, 30},
    {"Altro cugino/Altra cugina", 8, 31},
    {"Figlio di 2° cugino", 8, 32},
    {"Nipote di trisavo", 8, 33},
    {"Nipote di cugino", 8, 34},
    {"Estraneo/Estranea", 9, 35},
    {"Stato", 9, 36},
    {"Regione,Provincia,Comune, Città metrop.", 9, 37},
    {"ONLUS", 9, 137},
    {"Enti pubblici, fondazioni e associazioni riconosciute (ex art.3,c.1 TUS)", 9, 38},
    {"Movimenti e partiti politici", 9, 138},
    {"Enti religiosi", 9, 238},
    {"Enti pubblici, fondazioni e associazioni riconosciute (ex art. 3,c.2 TUS)", 9, 39},
};

// MainModule->AddTipoErede: one row without a filing code, through the
// caller's writer (key drawn by the database). No existence test: every call
// adds a row.
void AddTipoErede(db::DbRowWriter& writer, std::string_view descrizione, int32_t tipoErede);
// MainModule->AddTipoEredeTelematico: the same with the filing code.
void AddTipoEredeTelematico(db::DbRowWriter& writer, std::string_view descrizione, int32_t tipoErede,
                            int32_t codiceTelematico);
// MainModule->AggiornaTipoErede: adds the row unless both the code and the
// description are already known with that category (possibly on different
// rows). A test that could not be made adds nothing.
void AggiornaTipoErede(steps::StepContext& ctx, std::string_view descrizione, int32_t tipoErede,
                       int32_t codiceTelematico);
// MainModule->AggiornaTipiErede: the full list through AggiornaTipoErede. An
// error passed up by one row ends the list there.
void AggiornaTipiErede(steps::StepContext& ctx);

}  // namespace refdata
