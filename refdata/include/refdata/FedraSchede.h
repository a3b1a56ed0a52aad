// The card field type "Seleziona specifiche FedraPlus" (SchedeTipiCampo) and
// its list of selectable FEDRA releases, kept in
// ntrConfigurazioni as SCHEDA_CAMPO_SELEZ_<key>_<n> and
// SCHEDA_CAMPO_NSELEZ_<key>; and the one-time seeding of the chamber filings
// from the FEDRA practice names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "refdata/Fedra.h"
#include "steps/StepContext.h"

namespace refdata {

// MainModule->GetIDSchedeTipiCampoSpecificheFedraPlus: the key of the field
// type, 0 when there is none. Of several rows with the description, those
// without a count setting are deleted with their value settings; the last
// one with a count setting is the answer. When none has one, the lowest key
// is kept and is the answer. The settings' keys are matched with their
// underscores taken literally (key 1 never takes the settings of key 12).
// Errors are ignored.
int32_t GetIDSchedeTipiCampoSpecificheFedraPlus(steps::StepContext& ctx);

// The cursor batch that writes the values (in this order, entry number and
// value each) for every field type with the description.
std::string ElencoSpecificheFedraBatch(const std::vector<std::pair<int, int>>& voci);

// MainModule->AggiornaElencoSpecificheFedra: the five-value list (67, 66, 65,
// 60, 59) on a session of its own; true when the batch and the count update
// both succeeded.
bool AggiornaElencoSpecificheFedra(steps::StepContext& ctx, const ApriSessione& apri = {});

// The seven-value list of generation 6.9 (69, 68, then the five); no result.
void AggiornaElencoSpecificheFedra69(steps::StepContext& ctx, const ApriSessione& apri = {});

// MainModule->ControllaNomiPraticheFedra: one chamber filing
// (prcPraticheCamerali) for each FEDRA practice name of a deal that no
// practice has as a filing yet.
void ControllaNomiPraticheFedra(steps::StepContext& ctx);

}  // namespace refdata
