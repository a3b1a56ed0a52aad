-- Document-management database (V98GestDoc by default): secured documents,
-- their states, and the integration version of this database, kept apart from
-- the practice database's.

CREATE TABLE Versione (
  NumeroVersioneTelvaro float NULL
)
GO

CREATE TABLE SicurDocumenti (
  sid_ID int NOT NULL,
  sid_NomeFile varchar(400) NULL,
  sid_origine varchar(50) NULL,
  sid_IDGruppo int NULL,
  sid_InstanceGUID uniqueidentifier NULL,
  sid_Descrizione varchar(255) NULL,
  sid_DataInserimento datetime NULL,
  CONSTRAINT PK_SicurDocumenti PRIMARY KEY (sid_ID)
)
GO

CREATE TABLE sicurstati (
  sis_ID int NOT NULL,
  sis_IDSicurDoc int NOT NULL,
  sis_Stato int NULL,
  sis_Data datetime NULL,
  CONSTRAINT PK_sicurstati PRIMARY KEY (sis_ID)
)
GO

CREATE INDEX IX_sicurstati_IDSicurDoc ON sicurstati (sis_IDSicurDoc)
GO
