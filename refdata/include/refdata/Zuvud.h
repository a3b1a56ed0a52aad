// The ZUVUD family of fee schedules with their standard tax and fee items,
// the "Parcella ZUVUD" invoice aggregation scheme, and what the suite needs
// to manage the distribution plans of real-estate executions (EI): the
// chain of agenda activity types and the procedure grouping them, the act
// type "EI - Piano di riparto" and its setting, the creditor typologies and
// the back-fill of existing plan details.
//
// Everything is found before it is created, so a second run adds nothing.
// All three work on the shared practice session.
#pragma once

#include "steps/StepContext.h"

namespace refdata {

// The five ZUVUD schedules (immobiliari, societari, mortis causa, vari,
// mutuo) and their items; a standard voice type is looked up by its
// calculation type and made only when none exists.
void InserisciProntuariZuvud(steps::StepContext& ctx);

// The scheme "Parcella ZUVUD" with its two lines, unless a scheme of that
// name exists. A line is added only when no scheme has a line of that name.
void InserisciSchemaAggregazioneZuvud(steps::StepContext& ctx);

// The EI distribution-plan data. An activity type or the procedure that
// exists already is taken by its ID (as parent of the next type, and as the
// act type's procedure); only a procedure made now gets its links. A plan
// detail takes the first typology of its credit kind by rank, then ID. A
// lookup that could not be made adds nothing. True when it reaches its end;
// false only when there is no shared session.
bool IntegrazionePerEI(steps::StepContext& ctx);

}  // namespace refdata
