-- Additions of a published practice database (one served to several offices
-- by the publication service): its maintenance flag and the register of the
-- foreign keys the service manages. Run after practice.sql.

CREATE TABLE qnsreInfoDB (
  i_InManutenzione bit NOT NULL DEFAULT 0
)
GO

CREATE TABLE qnsreTabellaDelleFK (
  xNome varchar(128) NOT NULL,
  CONSTRAINT PK_qnsreTabellaDelleFK PRIMARY KEY (xNome)
)
GO
