-- NewID for SQL Server: advances the table's counter in Contatori and returns
-- the new key. Called as
--   DECLARE @id int EXEC @id = NewID 'TabFedra60'
-- The UPDATE reads and writes the counter in one statement, so two sessions
-- drawing keys at the same time never receive the same value. A table without
-- a Contatori row gets one, starting at 1.
-- Install it in the practice database and in the index database.

IF EXISTS (SELECT * FROM sysobjects WHERE name = 'NewID' AND type = 'P')
  DROP PROCEDURE NewID
GO

CREATE PROCEDURE NewID
  @Tabella varchar(100)
AS
BEGIN
  SET NOCOUNT ON
  DECLARE @id int
  UPDATE Contatori
     SET @id = Contatore = ISNULL(Contatore, 0) + 1
   WHERE Tabella = @Tabella
  IF @@ROWCOUNT = 0
  BEGIN
    INSERT INTO Contatori (Tabella, Contatore) VALUES (@Tabella, 1)
    SET @id = 1
  END
  RETURN @id
END
GO
