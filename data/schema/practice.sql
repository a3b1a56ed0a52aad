-- Practice database of Suite Ornavia: the baseline tables TelvaroDB works on.
--
-- Conservative T-SQL, accepted by SQL Server and by our embedded engine:
-- CREATE TABLE with types, NOT NULL, DEFAULT, named PRIMARY KEY and FOREIGN KEY
-- constraints, CREATE INDEX, batches separated by lines holding only GO.
-- Keys are int and are issued by NewID through Contatori (one row per table).
-- Columns that the suite's code names keep its spelling; the few columns the
-- suite never names in the queries TelvaroDB sends (descriptions, links of the
-- demo office) carry the table's three-letter prefix like the others.
-- A published database also runs practice-published.sql after this file.

CREATE TABLE Versione (
  NumeroVersioneTelvaro float NULL
)
GO

CREATE TABLE Contatori (
  Tabella varchar(100) NOT NULL,
  Contatore int NULL DEFAULT 0,
  ContatoreTMP int NULL,
  Prefisso varchar(10) NULL,
  CONSTRAINT PK_Contatori PRIMARY KEY (Tabella)
)
GO

CREATE TABLE ntrConfigurazioni (
  cfg_IDRiferimento int NULL,
  cfg_IDModulo int NULL,
  cfg_IDSottoModulo int NULL,
  cfg_CodConfig varchar(100) NULL,
  cfg_Valore varchar(2000) NULL
)
GO

CREATE TABLE agTipiAttiv (
  tav_ID int NOT NULL,
  tav_Descrizione varchar(255) NULL,
  tav_NCopieAttoInBollo int NULL,
  tav_NCopieAttoLibere int NULL,
  tav_NCopieEsecutive int NULL,
  tav_IDTipoAdempimento int NULL,
  tav_parentIDTipoAttiv int NULL,
  tav_parentNumero int NULL,
  tav_parentNumeroDiChe varchar(1) NULL,
  tav_parentVerso int NULL,
  tav_parentBase varchar(1) NULL,
  tav_parentAnticipo int NULL,
  tav_Categoria varchar(1) NULL,
  tav_AvvGiorniPrima int NULL,
  tav_Durata varchar(20) NULL,
  tav_Scritturato int NULL,
  tav_Colore int NULL,
  tav_Icona int NULL,
  tav_NomeIcona varchar(100) NULL,
  tav_Personale int NULL,
  tav_IDProprietario int NULL,
  tav_NCopieAttoInBolloSenzaBollo int NULL,
  tav_Appuntamento bit NULL DEFAULT 0,
  tav_Classificazione int NULL,
  tav_Preavviso int NULL,
  tav_UnMisPreavviso int NULL,
  tav_parentSospensione int NULL,
  CONSTRAINT PK_agTipiAttiv PRIMARY KEY (tav_ID)
)
GO

CREATE TABLE agTipiAdemp (
  ata_ID int NOT NULL,
  ata_Descrizione varchar(255) NULL,
  ata_SensibileUfficio bit NULL DEFAULT 0,
  ata_SensibileLuogo bit NULL DEFAULT 0,
  ata_Attivo bit NULL DEFAULT 0,
  CONSTRAINT PK_agTipiAdemp PRIMARY KEY (ata_ID)
)
GO

CREATE TABLE agProcedure (
  pro_ID int NOT NULL,
  pro_Descrizione varchar(255) NULL,
  CONSTRAINT PK_agProcedure PRIMARY KEY (pro_ID)
)
GO

CREATE TABLE agProcTAttiv (
  pta_ID int NOT NULL,
  pta_IDProcedura int NULL,
  pta_IDTipoAttiv int NULL,
  pta_Opzionale bit NULL DEFAULT 0,
  pta_IDOperatore int NULL,
  CONSTRAINT PK_agProcTAttiv PRIMARY KEY (pta_ID)
)
GO

CREATE TABLE agFiltri (
  fil_ID int NOT NULL,
  fil_Classificazione int NULL,
  fil_Periodo int NULL,
  fil_Descrizione varchar(255) NULL,
  CONSTRAINT PK_agFiltri PRIMARY KEY (fil_ID)
)
GO

CREATE TABLE agFiltriAttivita (
  fia_IDFiltro int NULL,
  fia_IDTipoAttiv int NULL
)
GO

CREATE TABLE agTAttivCategorie (
  tag_IDTipoAttiv int NULL,
  tag_IDCategoria int NULL,
  tag_IDProntuario int NULL,
  tag_Quantita float NULL,
  tag_Valore float NULL,
  tag_ValoreEuro float NULL
)
GO

CREATE TABLE agAttivita (
  att_ID int NOT NULL,
  att_DataEffettiva datetime NULL,
  att_DataInvio datetime NULL,
  att_CodiceInvio int NULL,
  att_Durata varchar(20) NULL,
  att_Data datetime NULL,
  att_IDTipoAttiv int NULL,
  att_IDPratica int NULL,
  att_Descrizione varchar(255) NULL,
  att_IDOperatore int NULL,
  CONSTRAINT PK_agAttivita PRIMARY KEY (att_ID)
)
GO

CREATE TABLE agRicorrenza (
  ric_ID int NOT NULL,
  ric_IDAttivita int NULL,
  ric_NumRipetizioni int NULL,
  ric_TipoRicorrenza int NULL,
  ric_TipoIntervallo int NULL,
  ric_DataInizio datetime NULL,
  ric_DataScadenza datetime NULL,
  CONSTRAINT PK_agRicorrenza PRIMARY KEY (ric_ID)
)
GO

CREATE TABLE agEccezioneRicorrenza (
  eri_ID int NOT NULL,
  eri_Data datetime NULL,
  eri_IDRicorrenza int NULL,
  CONSTRAINT PK_agEccezioneRicorrenza PRIMARY KEY (eri_ID)
)
GO

CREATE TABLE prPratiche (
  pra_ID int NOT NULL,
  pra_IDNotaio int NULL,
  pra_DataApertura datetime NULL,
  pra_DataChiusura datetime NULL,
  pra_IDStato int NULL,
  pra_IDResponsabile int NULL,
  pra_IDPraticaRiferimento int NULL,
  pra_RegistrazioneDifferita varchar(1) NULL,
  pra_Nome varchar(255) NULL,
  pra_Tipo varchar(1) NULL,
  pra_DaRepertoriare bit NULL DEFAULT 0,
  pra_idtipoatto int NULL,
  qnsreGUID uniqueidentifier NULL,
  CONSTRAINT PK_prPratiche PRIMARY KEY (pra_ID)
)
GO

CREATE TABLE prcPraticheCamerali (
  prc_ID int NOT NULL,
  prc_IDPratica int NULL,
  prc_PraticaCamerale varchar(50) NULL,
  prc_Stato int NULL,
  prc_IDNegozio int NULL,
  prc_IDUnitaNegoziale int NULL,
  prc_IDPraticaTA int NULL,
  prc_IDNomePraticaFedra int NULL,
  prc_Pronta bit NULL DEFAULT 0,
  prc_IDNotaio int NULL,
  prc_DataChangeStato datetime NULL,
  CONSTRAINT PK_prcPraticheCamerali PRIMARY KEY (prc_ID)
)
GO

CREATE TABLE prConvenzioni (
  cvz_ID int NOT NULL,
  cvz_IDPratica int NULL,
  CONSTRAINT PK_prConvenzioni PRIMARY KEY (cvz_ID)
)
GO

CREATE TABLE prNegozi (
  neg_ID int NOT NULL,
  neg_IDConvenzione int NULL,
  neg_NomePraticaFedra varchar(100) NULL,
  CONSTRAINT PK_prNegozi PRIMARY KEY (neg_ID)
)
GO

CREATE TABLE prUnitaNegoziali (
  un_ID int NOT NULL,
  un_IDNegozio int NULL,
  un_NomePraticaFedra varchar(100) NULL,
  CONSTRAINT PK_prUnitaNegoziali PRIMARY KEY (un_ID)
)
GO

CREATE TABLE prPraticheTA (
  upf_ID int NOT NULL,
  upf_IDUnitaNegoziale int NULL,
  upf_NomePraticaFedra varchar(100) NULL,
  CONSTRAINT PK_prPraticheTA PRIMARY KEY (upf_ID)
)
GO

CREATE TABLE prNomiPraticheFedra (
  npf_ID int NOT NULL,
  npf_IDNegozio int NULL,
  npf_NomePraticaFedra varchar(100) NULL,
  CONSTRAINT PK_prNomiPraticheFedra PRIMARY KEY (npf_ID)
)
GO

CREATE TABLE prTipiPratica (
  tpr_ID int NOT NULL,
  tpr_Descrizione varchar(255) NULL,
  tpr_Natura varchar(50) NULL,
  tpr_Forma varchar(1) NULL,
  tpr_CRE varchar(1) NULL,
  tpr_IDCategoriaAtto int NULL,
  tpr_IDProcedura int NULL,
  tpr_IDTipoConvenzione int NULL,
  tpr_IDDocumenti int NULL,
  tpr_IDSchemaParcella int NULL,
  tpr_IDProntuario int NULL,
  tpr_Bozze varchar(255) NULL,
  tpr_Directory varchar(255) NULL,
  tpr_Frontespizio varchar(255) NULL,
  tpr_CodiceMateria varchar(10) NULL,
  tpr_AcquisisciRepUV int NULL,
  tpr_RegolarizzazioneContabile int NULL,
  tpr_SchemaStampaParcella varchar(255) NULL,
  tpr_EsenteBollo int NULL,
  tpr_OnoCodStatPersonalizzato int NULL,
  tpr_SoloRepManuale int NULL,
  tpr_AcqVociAuto int NULL,
  tpr_CalcVociAuto int NULL,
  tpr_SoggettoAdIspezione int NULL,
  tpr_NuovaPratica varchar(10) NULL,
  CONSTRAINT PK_prTipiPratica PRIMARY KEY (tpr_ID)
)
GO

CREATE TABLE prCategorieAtto (
  caa_ID int NOT NULL,
  caa_Descrizione varchar(255) NULL,
  caa_CodiceMateria varchar(10) NULL,
  CONSTRAINT PK_prCategorieAtto PRIMARY KEY (caa_ID)
)
GO

CREATE TABLE prStatiPratica (
  tsp_ID int NOT NULL,
  tsp_Descrizione nvarchar(100) NULL,
  tsp_Azione int NULL,
  tsp_Colore int NULL,
  tsp_Ordine int NULL,
  tsp_DescrizioneEmail varchar(255) NULL,
  tsp_TempoMinimo int NULL,
  tsp_TempoMedio int NULL,
  tsp_TempoMassimo int NULL,
  tsp_Gruppo varchar(50) NULL,
  tsp_Contesto int NULL,
  tsp_TipologiaStato nvarchar(50) NULL,
  CONSTRAINT PK_prStatiPratica PRIMARY KEY (tsp_ID)
)
GO

CREATE TABLE prCronologiaPratiche (
  prp_ID int NOT NULL,
  prp_IDPratica int NULL,
  prp_IDStato int NULL,
  prp_IDOperatore int NULL,
  prp_DataOraInizio datetime NULL,
  prp_DataOraFine datetime NULL,
  CONSTRAINT PK_prCronologiaPratiche PRIMARY KEY (prp_ID)
)
GO

CREATE TABLE prTipiConvenzione (
  tcv_ID int NOT NULL,
  tcv_Descrizione varchar(255) NULL,
  tcv_daEVA int NULL,
  tcv_ModoCalcoloOnorario int NULL,
  tcv_ModoCalcoloCodStat int NULL,
  tcv_IDTipoNegozioCodStat int NULL,
  CONSTRAINT PK_prTipiConvenzione PRIMARY KEY (tcv_ID)
)
GO

CREATE TABLE prTipiNegozio (
  tne_ID int NOT NULL,
  tne_Descrizione varchar(255) NULL,
  tne_NomeDanti varchar(50) NULL,
  tne_NomeAventi varchar(50) NULL,
  tne_IDTipoBase int NULL,
  tne_ConDanti int NULL,
  tne_ConAventi int NULL,
  tne_ARepertorio varchar(1) NULL,
  tne_AIndice varchar(1) NULL,
  tne_CodiceIndicazioneSommaria varchar(20) NULL,
  CONSTRAINT PK_prTipiNegozio PRIMARY KEY (tne_ID)
)
GO

CREATE TABLE prTipiNegozioConvenzione (
  tnc_IDTipoConvenzione int NULL,
  tnc_IDTipoNegozio int NULL
)
GO

CREATE TABLE ntrTipiConvenzione (
  ntc_ID int NOT NULL,
  ntc_Descrizione varchar(255) NULL,
  ntc_NomeDanti varchar(50) NULL,
  ntc_NomeAventi varchar(50) NULL,
  ntc_Verbo varchar(50) NULL,
  CONSTRAINT PK_ntrTipiConvenzione PRIMARY KEY (ntc_ID)
)
GO

CREATE TABLE prTabAttributi (
  tat_ID int NOT NULL,
  tat_Descrizione varchar(255) NULL,
  tat_Visibile bit NULL DEFAULT 0,
  tat_Tipo int NULL,
  CONSTRAINT PK_prTabAttributi PRIMARY KEY (tat_ID)
)
GO

CREATE TABLE prTabAttributiConvBase (
  tab_IDAttributo int NULL,
  tab_IDConvenzioneBase int NULL,
  tab_Ordine int NULL
)
GO

CREATE TABLE M69TabCodiciNegozio (
  mtc_IDConvBaseNegozio int NULL,
  mtc_CodNegozio int NULL
)
GO

CREATE TABLE prCategoriaOggetti (
  cog_Categoria varchar(10) NULL,
  cog_Natura varchar(10) NULL,
  cog_Descrizione varchar(255) NULL,
  cog_Urbano bit NULL DEFAULT 0,
  cog_Terreno bit NULL DEFAULT 0
)
GO

CREATE TABLE Diritti (
  dir_Abbreviato varchar(10) NULL,
  dir_Descrizione varchar(255) NULL,
  dir_Codice int NULL,
  dir_CodiceM69 varchar(10) NULL,
  dir_Superficie bit NULL DEFAULT 0
)
GO

CREATE TABLE Classificazioni (
  cla_COD varchar(20) NULL,
  cla_Descrizione varchar(255) NULL
)
GO

CREATE TABLE Documenti (
  doc_Descrizione varchar(255) NULL
)
GO

CREATE TABLE Persone (
  per_ID int NOT NULL,
  per_Documento varchar(255) NULL,
  per_TipoIdentif int NULL,
  per_DataIdentif datetime NULL,
  per_Cognome varchar(50) NULL,
  per_Nome varchar(50) NULL,
  per_CodiceFiscale varchar(16) NULL,
  per_DataNascita datetime NULL,
  CONSTRAINT PK_Persone PRIMARY KEY (per_ID)
)
GO

CREATE TABLE cisTipiEredi (
  ter_ID int NOT NULL,
  ter_Descrizione varchar(255) NULL,
  ter_TipoErede int NULL,
  ter_CodiceTelematico int NULL,
  CONSTRAINT PK_cisTipiEredi PRIMARY KEY (ter_ID)
)
GO

CREATE TABLE notaTabSpecie (
  tbs_ID int NOT NULL,
  tbs_TipoOfNota varchar(1) NULL,
  tbs_IDSpecie int NULL,
  tbs_Descrizione varchar(255) NULL,
  CONSTRAINT PK_notaTabSpecie PRIMARY KEY (tbs_ID)
)
GO

CREATE TABLE notaTabDescrizioneAtti (
  tbd_ID int NOT NULL,
  tbd_IDTipoConvenzione int NULL,
  tbd_IDSpecie int NULL,
  tbd_Descrizione varchar(255) NULL,
  tbd_Codice varchar(10) NULL,
  CONSTRAINT PK_notaTabDescrizioneAtti PRIMARY KEY (tbd_ID)
)
GO

CREATE TABLE notaTabTitoli (
  tbt_ID int NOT NULL,
  tbt_Descrizione varchar(255) NULL,
  tbt_Forma varchar(10) NULL,
  CONSTRAINT PK_notaTabTitoli PRIMARY KEY (tbt_ID)
)
GO

CREATE TABLE SchedeTipiCampo (
  sti_ID int NOT NULL,
  sti_Descrizione varchar(255) NULL,
  sti_Tipo varchar(1) NULL,
  CONSTRAINT PK_SchedeTipiCampo PRIMARY KEY (sti_ID)
)
GO

CREATE TABLE SchedeRighe (
  sri_IDTipo int NULL,
  sri_Stringa varchar(255) NULL,
  sri_Booleano bit NULL DEFAULT 0
)
GO

CREATE TABLE SchedeTemplate (
  tpl_ID int NOT NULL,
  tpl_IDContesto int NULL,
  tpl_IDRiferimento int NULL,
  tpl_Ordine int NULL,
  tpl_IDTipo int NULL,
  CONSTRAINT PK_SchedeTemplate PRIMARY KEY (tpl_ID)
)
GO

CREATE TABLE errTipoErrori (
  err_ID int NOT NULL,
  err_Messaggio varchar(255) NULL,
  err_Controllo varchar(255) NULL,
  err_Dettaglio text NULL,
  err_Legge varchar(255) NULL,
  err_Gruppo varchar(1) NULL,
  err_IDCategoria int NULL,
  err_IDSanzione int NULL,
  err_Attivato int NULL,
  err_AttivatoDa varchar(10) NULL,
  err_DataValiditaSup datetime NULL,
  CONSTRAINT PK_errTipoErrori PRIMARY KEY (err_ID)
)
GO

CREATE TABLE ispCategoria (
  ica_ID int NOT NULL,
  ica_Descrizione varchar(255) NULL,
  CONSTRAINT PK_ispCategoria PRIMARY KEY (ica_ID)
)
GO

CREATE TABLE ispSanzione (
  san_ID int NOT NULL,
  san_Legge varchar(255) NULL,
  san_Tipo varchar(10) NULL,
  san_Minimo varchar(20) NULL,
  san_Massimo varchar(20) NULL,
  san_Descrizione varchar(255) NULL,
  CONSTRAINT PK_ispSanzione PRIMARY KEY (san_ID)
)
GO

CREATE TABLE TabCodTributi (
  tct_CodiceTributo varchar(10) NULL,
  tct_Descrizione varchar(255) NULL
)
GO

CREATE TABLE liqTabTributi (
  ltt_TipoImposta int NULL,
  ltt_CodiceTributo varchar(10) NULL,
  ltt_Descrizione varchar(255) NULL
)
GO

CREATE TABLE repCalcOno (
  con_ID int NOT NULL,
  con_IDConvenzioneBase int NULL,
  con_IDTariffario int NULL,
  con_DescrCondizione varchar(255) NULL,
  CONSTRAINT PK_repCalcOno PRIMARY KEY (con_ID)
)
GO

CREATE TABLE repCalcCodiciStat (
  rcs_IDConvenzioneBase int NULL,
  rcs_CodiceStat int NULL,
  rcs_IDTipoNegozio int NULL
)
GO

CREATE TABLE repTabCodiciStat (
  tst_CodiceASA varchar(10) NULL,
  tst_CodiceStat varchar(20) NULL,
  tst_Descrizione varchar(255) NULL,
  tst_IDCategoria int NULL
)
GO

CREATE TABLE repTabCategorieCodiciStat (
  tcs_ID int NOT NULL,
  tcs_Descrizione varchar(255) NULL,
  CONSTRAINT PK_repTabCategorieCodiciStat PRIMARY KEY (tcs_ID)
)
GO

CREATE TABLE AdempUnico (
  aau_ID int NOT NULL,
  aau_IDTipoAdempimento int NULL,
  aau_Rettifica int NULL,
  aau_Integrazione int NULL,
  aau_Compensazione int NULL,
  aau_IDAttivita int NULL,
  aau_DataInvio datetime NULL,
  aau_NomeFIleXML varchar(255) NULL,
  aau_StatoAU int NULL,
  CONSTRAINT PK_AdempUnico PRIMARY KEY (aau_ID)
)
GO

CREATE TABLE xmlAUFile (
  xml_IDTipoAdempimento int NULL,
  xml_Rettifica int NULL,
  xml_Integrazione int NULL,
  xml_Compensazione int NULL,
  xml_CFNotaio varchar(16) NULL,
  xml_NumRepertorio varchar(20) NULL,
  xml_Movimento int NULL
)
GO

CREATE TABLE xmlAURepFile (
  xrf_CFNotaio varchar(16) NULL,
  xrf_NumRepertorio varchar(20) NULL,
  xrf_NomeFile varchar(255) NULL
)
GO

CREATE TABLE adEstremi (
  est_ID int NOT NULL,
  est_IDAttivita int NULL,
  est_IDAttivitaUnico int NULL,
  est_Data datetime NULL,
  CONSTRAINT PK_adEstremi PRIMARY KEY (est_ID)
)
GO

CREATE TABLE paTipiVoce (
  tvo_ID int NOT NULL,
  tvo_Descrizione varchar(255) NULL,
  tvo_Categoria varchar(1) NULL,
  tvo_TipoCalcolo int NULL,
  tvo_Raggruppabile bit NULL DEFAULT 0,
  tvo_Imponibile bit NULL DEFAULT 0,
  tvo_InSpeseGenerali bit NULL DEFAULT 0,
  tvo_ConNumero bit NULL DEFAULT 0,
  tvo_ConPercentuale bit NULL DEFAULT 0,
  tvo_Arrotondabile bit NULL DEFAULT 0,
  tvo_DistinguiEffettivoPagato bit NULL DEFAULT 0,
  tvo_DirittiSpeseImpo bit NULL DEFAULT 0,
  tvo_CreaMov bit NULL DEFAULT 0,
  tvo_QtyPercDefault int NULL,
  tvo_ImportoDefault float NULL,
  tvo_ImportoDefaultEuro float NULL,
  tvo_CODTributo varchar(10) NULL,
  tvo_ContoPartita varchar(20) NULL,
  tvo_ContoControPartita varchar(20) NULL,
  tvo_IDTipoAttivita int NULL,
  tvo_IDTipoMov int NULL,
  CONSTRAINT PK_paTipiVoce PRIMARY KEY (tvo_ID)
)
GO

CREATE TABLE trfProntuario (
  ipr_ID int NOT NULL,
  ipr_Descrizione varchar(255) NULL,
  ipr_ISZuvud bit NULL DEFAULT 0,
  ipr_IDAnagrafica int NULL,
  ipr_IDGruppo int NULL,
  ipr_FromIDProntuario int NULL,
  CONSTRAINT PK_trfProntuario PRIMARY KEY (ipr_ID)
)
GO

CREATE TABLE trfVociProntuario (
  vpr_ID int NOT NULL,
  vpr_IDProntuario int NULL,
  vpr_IDTipoVoce int NULL,
  vpr_Minimo float NULL,
  vpr_Massimo float NULL,
  vpr_Numero float NULL,
  vpr_ValoreUnitario float NULL,
  vpr_MinimoEuro float NULL,
  vpr_MassimoEuro float NULL,
  vpr_ValoreUnitarioEuro float NULL,
  CONSTRAINT PK_trfVociProntuario PRIMARY KEY (vpr_ID)
)
GO

CREATE TABLE trfScaglioniVoce (
  spr_ID int NOT NULL,
  spr_IDVoceProntuario int NULL,
  spr_Numeratore smallint NULL,
  spr_Denominatore smallint NULL,
  spr_BaseCalcolo smallint NULL,
  spr_LimiteSupEuro float NULL,
  spr_ImportoEuro float NULL,
  spr_LimiteSup float NULL,
  spr_Importo float NULL,
  CONSTRAINT PK_trfScaglioniVoce PRIMARY KEY (spr_ID)
)
GO

CREATE TABLE trfTariffario (
  trf_ID int NOT NULL,
  trf_Articolo varchar(10) NULL,
  trf_Comma varchar(10) NULL,
  trf_TipoCalcolo int NULL,
  trf_Diritti float NULL,
  trf_Onorario float NULL,
  trf_OnorarioEuro float NULL,
  CONSTRAINT PK_trfTariffario PRIMARY KEY (trf_ID)
)
GO

CREATE TABLE trfEsecAutEuro (
  esau_ID int NOT NULL,
  esau_Descrizione varchar(255) NULL,
  esau_LimiteSupEuro float NULL,
  esau_OnorarioEuro float NULL,
  CONSTRAINT PK_trfEsecAutEuro PRIMARY KEY (esau_ID)
)
GO

CREATE TABLE trfTabOnoGradualeEuro (
  toge_ID int NOT NULL,
  toge_Onorario float NULL,
  toge_LimiteSupEuro float NULL,
  CONSTRAINT PK_trfTabOnoGradualeEuro PRIMARY KEY (toge_ID)
)
GO

CREATE TABLE trfTabOnoVeicolo (
  tov_ID int NOT NULL,
  tov_OnorarioEuro float NULL,
  tov_IDVoceProntuario int NULL,
  tov_Descrizione varchar(255) NULL,
  CONSTRAINT PK_trfTabOnoVeicolo PRIMARY KEY (tov_ID)
)
GO

CREATE TABLE paAliquoteImposte (
  ali_ID int NOT NULL,
  ali_ConvImponibile int NULL,
  ali_BeneImponibile int NULL,
  ali_TipoImposta int NULL,
  ali_IDTipoAgevolazione int NULL,
  ali_TipoCalcolo int NULL,
  ali_Coefficiente float NULL,
  ali_IDTipoConvenzione int NULL,
  ali_CodiceOggetto varchar(10) NULL,
  ali_CodiceTributo varchar(10) NULL,
  ali_NegozioCodAtto varchar(50) NULL,
  CONSTRAINT PK_paAliquoteImposte PRIMARY KEY (ali_ID)
)
GO

CREATE TABLE ntrTipiAgevolazione (
  agv_ID int NOT NULL,
  agv_Descrizione varchar(255) NULL,
  agv_IDBaseImponibile int NULL,
  agv_PercentualeOnorario int NULL,
  agv_LetteraMod69 varchar(1) NULL,
  agv_CodiceEVA varchar(50) NULL,
  agv_Ambito int NULL,
  agv_TipoOggSogg int NULL,
  agv_Unico int NULL,
  agv_TipoConv int NULL,
  CONSTRAINT PK_ntrTipiAgevolazione PRIMARY KEY (agv_ID)
)
GO

CREATE TABLE ntrCalcValoreImmobile (
  cvi_ID int NOT NULL,
  cvi_Descrizione varchar(255) NULL,
  cvi_Coefficiente float NULL,
  cvi_PercIncremento float NULL,
  cvi_BaseCalcolo int NULL,
  cvi_CategoriaCatastale varchar(255) NULL,
  cvi_AnnoValidita int NULL,
  CONSTRAINT PK_ntrCalcValoreImmobile PRIMARY KEY (cvi_ID)
)
GO

CREATE TABLE prTabUsufrutto (
  tus_ID int NOT NULL,
  tus_Datavalidita datetime NULL,
  tus_EtaDa int NULL,
  tus_EtaA int NULL,
  tus_TassoLegale float NULL,
  tus_Coefficiente float NULL,
  tus_Percentuale float NULL,
  CONSTRAINT PK_prTabUsufrutto PRIMARY KEY (tus_ID)
)
GO

CREATE TABLE paVociDettaglio (
  vde_ID int NOT NULL,
  vde_IDParcella int NULL,
  vde_IDTipoVoce int NULL,
  vde_Descrizione varchar(255) NULL,
  vde_Imponibile float NULL,
  vde_ImponibileEuro float NULL,
  vde_NonImponibile float NULL,
  vde_NonImponibileEuro float NULL,
  CONSTRAINT PK_paVociDettaglio PRIMARY KEY (vde_ID)
)
GO

CREATE TABLE paParcelle (
  par_ID int NOT NULL,
  par_Note text NULL,
  par_Data datetime NULL,
  par_DataRegistrazione datetime NULL,
  par_Flag varchar(50) NULL,
  par_SoggettoASplitpayment bit NULL DEFAULT 0,
  par_TipoDocumento varchar(1) NULL,
  par_DataUltimoSollecito datetime NULL,
  par_LivelloSollecito int NULL,
  par_IDPratica int NULL,
  par_IDRiferimento int NULL,
  par_Numero int NULL,
  par_TotaleEuro float NULL,
  CONSTRAINT PK_paParcelle PRIMARY KEY (par_ID)
)
GO

CREATE TABLE paEstrPagamento (
  esp_ID int NOT NULL,
  esp_Descrizione varchar(255) NULL,
  CONSTRAINT PK_paEstrPagamento PRIMARY KEY (esp_ID)
)
GO

CREATE TABLE paTipoAttivRecup (
  tar_ID int NOT NULL,
  tar_Descrizione varchar(255) NULL,
  CONSTRAINT PK_paTipoAttivRecup PRIMARY KEY (tar_ID)
)
GO

CREATE TABLE paAttivRecup (
  rec_ID int NOT NULL,
  rec_Data datetime NULL,
  rec_LivelloSollecito int NULL,
  rec_Fatto bit NULL DEFAULT 0,
  rec_Descrizione varchar(255) NULL,
  CONSTRAINT PK_paAttivRecup PRIMARY KEY (rec_ID)
)
GO

CREATE TABLE paParcAttivRecup (
  rep_ID int NOT NULL,
  rep_IDParcella int NULL,
  rep_IDAttivRecup int NULL,
  CONSTRAINT PK_paParcAttivRecup PRIMARY KEY (rep_ID)
)
GO

CREATE TABLE paSchemiAggregazione (
  sag_ID int NOT NULL,
  sag_Descrizione varchar(255) NULL,
  sag_SchemaStampa varchar(255) NULL,
  sag_SchemaStampaFattura varchar(255) NULL,
  sag_EscludiINVIM bit NULL DEFAULT 0,
  sag_TipoDocumento varchar(1) NULL,
  CONSTRAINT PK_paSchemiAggregazione PRIMARY KEY (sag_ID)
)
GO

CREATE TABLE paAggregati (
  agg_ID int NOT NULL,
  agg_Descrizione varchar(255) NULL,
  agg_Ordine smallint NULL,
  agg_IDSchemaAggregazione int NULL,
  CONSTRAINT PK_paAggregati PRIMARY KEY (agg_ID)
)
GO

CREATE TABLE paElementiAggregazione (
  eag_ID int NOT NULL,
  eag_IDAggregato int NULL,
  eag_IDTipovoce int NULL,
  eag_Segno varchar(1) NULL,
  eag_TipoImporto smallint NULL,
  CONSTRAINT PK_paElementiAggregazione PRIMARY KEY (eag_ID)
)
GO

CREATE TABLE mfProntMinFatt (
  mfa_ID int NOT NULL,
  mfa_Codice varchar(20) NULL,
  mfa_Descrizione varchar(255) NULL,
  mfa_ImportoEuro float NULL,
  CONSTRAINT PK_mfProntMinFatt PRIMARY KEY (mfa_ID)
)
GO

CREATE TABLE mfCodiciStatistici (
  mfc_ID int NOT NULL,
  mfc_CodiceStat varchar(20) NULL,
  mfc_Descrizione varchar(255) NULL,
  mfc_IDProntMinFatt int NULL,
  CONSTRAINT PK_mfCodiciStatistici PRIMARY KEY (mfc_ID)
)
GO

CREATE TABLE mfScaglioni (
  mfs_ID int NOT NULL,
  mfs_IDProntMinFatt int NULL,
  mfs_LimiteSupEuro float NULL,
  mfs_ImportoEuro float NULL,
  CONSTRAINT PK_mfScaglioni PRIMARY KEY (mfs_ID)
)
GO

CREATE TABLE esTipoCrediti (
  etc_ID int NOT NULL,
  etc_Descrizione varchar(255) NULL,
  CONSTRAINT PK_esTipoCrediti PRIMARY KEY (etc_ID)
)
GO

CREATE TABLE esTipologiaCrediti (
  ett_ID int NOT NULL,
  ett_Descrizione varchar(255) NULL,
  ett_CodicePrivilegio varchar(20) NULL,
  ett_IDTipoCredito int NULL,
  ett_Classificazione int NULL,
  CONSTRAINT PK_esTipologiaCrediti PRIMARY KEY (ett_ID)
)
GO

CREATE TABLE esDettagliPianoRiparto (
  edp_ID int NOT NULL,
  edp_IDTipoCredito int NULL,
  edp_IDTipologiaCredito int NULL,
  CONSTRAINT PK_esDettagliPianoRiparto PRIMARY KEY (edp_ID)
)
GO

CREATE TABLE FattureElettroniche (
  fae_ID int NOT NULL,
  fae_IDParcella int NULL,
  fae_NomeFile varchar(255) NULL,
  fae_Progressivo varchar(20) NULL,
  CONSTRAINT PK_FattureElettroniche PRIMARY KEY (fae_ID)
)
GO

CREATE TABLE opRiferimenti (
  rif_ID int NOT NULL,
  rif_TipoCassa varchar(10) NULL,
  rif_Regime varchar(10) NULL,
  rif_Descrizione varchar(255) NULL,
  rif_PartitaIVA varchar(16) NULL,
  rif_IDNotaio int NULL,
  CONSTRAINT PK_opRiferimenti PRIMARY KEY (rif_ID)
)
GO

CREATE TABLE opNotai (
  not_ID int NOT NULL,
  not_CodiceContab varchar(20) NULL,
  not_PathCertificato varchar(400) NULL,
  not_Cognome varchar(50) NULL,
  not_Nome varchar(50) NULL,
  not_CodiceFiscale varchar(16) NULL,
  not_Sede varchar(50) NULL,
  not_IDRiferimento int NULL,
  CONSTRAINT PK_opNotai PRIMARY KEY (not_ID)
)
GO

CREATE TABLE opAccessi (
  acc_idoperatore int NULL,
  acc_Accesso int NULL,
  acc_SoloLettura int NULL,
  acc_idriferimento int NULL
)
GO

CREATE TABLE opOperatori (
  ope_ID int NOT NULL,
  ope_Supervisore bit NULL DEFAULT 0,
  ope_Cognome varchar(50) NULL,
  ope_Nome varchar(50) NULL,
  ope_Login varchar(50) NULL,
  CONSTRAINT PK_opOperatori PRIMARY KEY (ope_ID)
)
GO

CREATE TABLE fmo_Movimenti (
  fmo_ID int NOT NULL,
  fmo_Data datetime NULL,
  fmo_ImportoEuro float NULL,
  fmo_Descrizione varchar(255) NULL,
  fmo_IDTipo int NULL,
  CONSTRAINT PK_fmo_Movimenti PRIMARY KEY (fmo_ID)
)
GO

CREATE TABLE prVoci (
  voc_ID int NOT NULL,
  voc_IDPratica int NULL,
  voc_IDCategoria int NULL,
  voc_IDTipoVoce int NULL,
  voc_IDRiferimento int NULL,
  voc_Descrizione varchar(255) NULL,
  voc_Quantita float NULL,
  voc_ImportoEuro float NULL,
  voc_IDMovimento int NULL,
  voc_Pagata bit NULL DEFAULT 0,
  CONSTRAINT PK_prVoci PRIMARY KEY (voc_ID),
  CONSTRAINT FK_prVoci_fmo_Movimenti FOREIGN KEY (voc_IDMovimento) REFERENCES fmo_Movimenti (fmo_ID)
)
GO

CREATE TABLE fmo_TipiMovimento (
  tmo_ID int NOT NULL,
  tmo_CategoriaMov int NULL,
  tmo_Descrizione varchar(255) NULL,
  tmo_IDCCF int NULL,
  tmo_IDCCF2 int NULL,
  tmo_CategoriaCCF int NULL,
  tmo_Default int NULL,
  tmo_CausaliACBI varchar(50) NULL,
  tmo_IDRiferimento int NULL,
  tmo_CausaleContabile varchar(20) NULL,
  CONSTRAINT PK_fmo_TipiMovimento PRIMARY KEY (tmo_ID)
)
GO

CREATE TABLE fmo_CasseContiFondi (
  ccf_ID int NOT NULL,
  ccf_Categoria int NULL,
  ccf_Descrizione varchar(255) NULL,
  ccf_IDCCF int NULL,
  ccf_UltimoSaldo float NULL,
  ccf_DataUltimoSaldo varchar(20) NULL,
  ccf_NumeroContoCorrente varchar(20) NULL,
  ccf_IBAN varchar(34) NULL,
  ccf_BIC varchar(11) NULL,
  ccf_CAB varchar(5) NULL,
  ccf_ABI varchar(5) NULL,
  ccf_CIN varchar(1) NULL,
  ccf_ContoContabile varchar(20) NULL,
  ccf_IDRiferimento int NULL,
  CONSTRAINT PK_fmo_CasseContiFondi PRIMARY KEY (ccf_ID)
)
GO

CREATE TABLE fmo_CCFOperatore (
  fop_ID int NOT NULL,
  fop_ID_CCF int NULL,
  fop_IDOperatore int NULL,
  fop_TipoAccesso int NULL,
  CONSTRAINT PK_fmo_CCFOperatore PRIMARY KEY (fop_ID)
)
GO

CREATE TABLE cdaOperazioni (
  cop_ID int NOT NULL,
  cop_CategoriaOpe varchar(50) NULL,
  cop_DescrOpe varchar(255) NULL,
  cop_TipoOpe varchar(3) NULL,
  CONSTRAINT PK_cdaOperazioni PRIMARY KEY (cop_ID)
)
GO

CREATE TABLE cdacostianno (
  coa_CodSede varchar(10) NULL,
  coa_DescSede varchar(255) NULL
)
GO

CREATE TABLE cdaricavianno (
  riv_CodSede varchar(10) NULL,
  riv_DescSede varchar(255) NULL
)
GO

CREATE TABLE cdapricing (
  cpc_CodSede varchar(10) NULL,
  cpc_DescSede varchar(255) NULL
)
GO

CREATE TABLE cdaprezzoattostorico (
  pas_CodSede varchar(10) NULL,
  pas_DescSede varchar(255) NULL
)
GO

CREATE TABLE CDGCategorieAnalisi (
  cca_ID int NOT NULL,
  cca_Descrizione varchar(255) NULL,
  cca_Codice int NULL,
  cca_Ordine int NULL,
  CONSTRAINT PK_CDGCategorieAnalisi PRIMARY KEY (cca_ID)
)
GO

CREATE TABLE CDGAnalisi (
  asi_ID int NOT NULL,
  asi_Descrizione varchar(255) NULL,
  asi_Codice varchar(50) NULL,
  asi_IDCategoria int NULL,
  CONSTRAINT PK_CDGAnalisi PRIMARY KEY (asi_ID)
)
GO

CREATE TABLE CDGTipiMisura (
  tmi_ID int NOT NULL,
  tmi_Descrizione varchar(255) NULL,
  CONSTRAINT PK_CDGTipiMisura PRIMARY KEY (tmi_ID)
)
GO

CREATE TABLE CDGAnalisiTipiMisura (
  atm_ID int NOT NULL,
  atm_IDAnalisi int NULL,
  atm_IDTipoMisura int NULL,
  CONSTRAINT PK_CDGAnalisiTipiMisura PRIMARY KEY (atm_ID)
)
GO

CREATE TABLE CDGViste (
  vis_ID int NOT NULL,
  vis_Nome varchar(100) NULL,
  vis_IDAnalisi int NULL,
  CONSTRAINT PK_CDGViste PRIMARY KEY (vis_ID)
)
GO

CREATE TABLE gmeCfgAutomatismo (
  cma_ID int NOT NULL,
  cma_Nome varchar(100) NULL,
  cma_Descrizione varchar(255) NULL,
  cma_TipoInvio int NULL,
  cma_Stato int NULL,
  cma_enContesto int NULL,
  CONSTRAINT PK_gmeCfgAutomatismo PRIMARY KEY (cma_ID)
)
GO

CREATE TABLE gmeCfgAutEvento (
  cae_enEvento int NULL,
  cae_Valore varchar(255) NULL,
  cae_IDAutomatismo int NULL
)
GO

CREATE TABLE gmeCfgAutAzione (
  cai_TipoInvio int NULL,
  cai_Oggetto varchar(255) NULL,
  cai_TipoDocumento int NULL,
  cai_Documento varchar(400) NULL,
  cai_Opzioni varchar(400) NULL,
  cai_TipoDestinatari int NULL,
  cai_IDAutomatismo int NULL,
  cai_Destinatari varchar(255) NULL,
  cai_Testo text NULL
)
GO

CREATE TABLE gmeCfgAutFiltro (
  caf_ID int NOT NULL,
  caf_IDAutomatismo int NULL,
  caf_enFiltro int NULL,
  caf_Valore varchar(255) NULL,
  CONSTRAINT PK_gmeCfgAutFiltro PRIMARY KEY (caf_ID)
)
GO

CREATE TABLE gmeCoupons (
  cou_ID int NOT NULL,
  cou_Codice varchar(50) NULL,
  cou_Descrizione varchar(255) NULL,
  CONSTRAINT PK_gmeCoupons PRIMARY KEY (cou_ID)
)
GO

CREATE TABLE gdoTypologies (
  typ_ID int NOT NULL,
  typ_Description varchar(255) NULL,
  qnsreGUID uniqueidentifier NULL,
  typ_IDParent int NULL,
  typ_StampaNegozio int NULL,
  CONSTRAINT PK_gdoTypologies PRIMARY KEY (typ_ID)
)
GO

CREATE TABLE gdoStates (
  sta_ID int NOT NULL,
  sta_Description varchar(255) NULL,
  sta_Value int NULL,
  CONSTRAINT PK_gdoStates PRIMARY KEY (sta_ID)
)
GO

CREATE TABLE gdoDocumentHeader (
  doc_ID int NOT NULL,
  doc_IDPratica int NULL,
  doc_IDTypology int NULL,
  doc_IDState int NULL,
  doc_Description varchar(255) NULL,
  doc_Name varchar(255) NULL,
  CONSTRAINT PK_gdoDocumentHeader PRIMARY KEY (doc_ID)
)
GO

CREATE TABLE gdoArchivioStorico (
  ars_ID int NOT NULL,
  ars_anno int NULL,
  ars_repertorio varchar(20) NULL,
  CONSTRAINT PK_gdoArchivioStorico PRIMARY KEY (ars_ID)
)
GO

CREATE TABLE FallitiSinonimi (
  iti_ID int NOT NULL,
  iti_SinSoc varchar(100) NULL,
  CONSTRAINT PK_FallitiSinonimi PRIMARY KEY (iti_ID)
)
GO

CREATE TABLE TabFedra60 (
  fed_ID int NOT NULL,
  fed_Tabella varchar(5) NULL,
  fed_SupTabella varchar(5) NULL,
  fed_Codice varchar(20) NULL,
  fed_Descrizione varchar(255) NULL,
  fed_NroEnum int NULL,
  fed_DaEVA varchar(255) NULL,
  fed_AltriDati varchar(255) NULL,
  fed_Fedra60 bit NULL DEFAULT 0,
  fed_Fedra65 bit NULL DEFAULT 0,
  fed_Fedra69 bit NULL DEFAULT 0,
  CONSTRAINT PK_TabFedra60 PRIMARY KEY (fed_ID)
)
GO

CREATE TABLE tabFedra (
  fed_ID int NOT NULL,
  fed_Tabella varchar(5) NULL,
  fed_Codice varchar(20) NULL,
  fed_Descrizione varchar(255) NULL,
  fed_DaEVA varchar(255) NULL,
  CONSTRAINT PK_tabFedra PRIMARY KEY (fed_ID)
)
GO
-- Lookups the steps make on every run.
CREATE INDEX IX_ntrConfigurazioni_CodConfig ON ntrConfigurazioni (cfg_CodConfig)
GO
CREATE INDEX IX_TabFedra60_Tabella_Codice ON TabFedra60 (fed_Tabella, fed_Codice)
GO
CREATE INDEX IX_agAttivita_IDPratica ON agAttivita (att_IDPratica)
GO
CREATE INDEX IX_prVoci_IDPratica ON prVoci (voc_IDPratica)
GO
CREATE INDEX IX_paParcelle_IDPratica ON paParcelle (par_IDPratica)
GO
CREATE INDEX IX_agRicorrenza_IDAttivita ON agRicorrenza (ric_IDAttivita)
GO
