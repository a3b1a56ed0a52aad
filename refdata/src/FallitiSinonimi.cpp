#include "refdata/FallitiSinonimi.h"

#include <memory>
#include <string>

#include "dbkit/Helpers.h"
#include "suite/BankruptDataInfo.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"

#include "Shared.h"

namespace refdata {

bool AggiornaTabellaFallitiSinonimi(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTabellaFallitiSinonimi");
  try {
    std::unique_ptr<db::DbRowWriter> writer;
    proc.Do([&] {
      if (!ctx.session) ObjectNotSet();
      writer = ctx.session->NewRowWriter();
    });
    for (const SinonimoSocieta& s : kSinonimiSocieta) {
      bool semplice = false;
      proc.Do([&] {
        if (!ctx.session) ObjectNotSet();
        int64_t id = 0;
        semplice = dbkit::EsisteRecord(*ctx.session, "FallitiSinonimi", "iti_SinSoc", std::string(s.semplice), "", id,
                                       false);
      });
      // A dotted form is added only beside its plain one.
      if (!semplice) continue;
      bool puntato = false, fallita = false;
      if (!proc.Do([&] {
            if (!ctx.session) ObjectNotSet();
            int64_t id = 0;
            puntato = dbkit::EsisteRecord(*ctx.session, "FallitiSinonimi", "iti_SinSoc", std::string(s.puntato),
                                          "iti_ID", id, false, &fallita);
          }))
        continue;
      // A dotted form not known to be missing is not added: it may be there.
      if (puntato || fallita) continue;
      proc.Do([&] {
        if (!writer) ObjectNotSet();
        writer->Reset();
        writer->Table("FallitiSinonimi");
        writer->KeyColumn("iti_ID", 0);
        writer->AddField("iti_SinSoc", false, db::Value::Text(std::string(s.puntato)));
        int64_t id = 0;
        bool ok = false;
        writer->Execute(0, id, ok);
      });
    }
    return true;
  } catch (const sys::RunError&) {
    // Already reported by the handler, which asked to stop here.
    return false;
  }
}

void ControlloVersioneFalliti(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->ControlloVersioneFalliti");
  bool avviso = false;
  // The component's errors are not reported: a missing component, or one
  // that cannot answer, simply means no warning.
  try {
    std::unique_ptr<suite::BankruptDataInfo> info = suite::BankruptDataInfo::Create();
    if (!ctx.session) ObjectNotSet();
    info->AttachSession(*ctx.session);
    avviso = info->InUse() && !info->IsVersion20();
  } catch (const std::exception&) {
    avviso = false;
  }
  if (avviso) {
    proc.Do([&] {
      sys::Console& console = ctx.console ? *ctx.console : sys::Console::Standard();
      console.MessageBox(kTitoloFalliti, kAvvisoFalliti);
    });
  }
}

}  // namespace refdata
