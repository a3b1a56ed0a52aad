-- Index database: deeds waiting for the notary's signature, moved here from
-- QXFirmaMultipla.mdb by the /INDEX run, and the ID counters of its tables.

CREATE TABLE Contatori (
  Tabella varchar(100) NOT NULL,
  Contatore int NULL DEFAULT 0,
  CONSTRAINT PK_Contatori PRIMARY KEY (Tabella)
)
GO

CREATE TABLE AllaFirma (
  ID int NOT NULL,
  IDPratica int NULL,
  IDNotaio int NULL,
  NomeFile varchar(400) NULL,
  Descrizione varchar(255) NULL,
  DataInserimento datetime NULL,
  IDOperatore int NULL,
  CONSTRAINT PK_AllaFirma PRIMARY KEY (ID)
)
GO
