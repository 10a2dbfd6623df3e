-- CREATE, DROP and ALTER TABLE; a restructure keeps the rows or, when it fails, the old table.
CREATE TABLE Options (OP_KEY Char(25) NOT NULL, OP_Lang Char(5), PRIMARY KEY (OP_KEY));
CREATE TABLE Options (x Integer);
=> error 30702
CREATE TABLE IF NOT EXISTS Options (x Integer);
INSERT INTO Options VALUES ('u1', 'DE');
INSERT INTO Options VALUES ('u2', NULL);

ALTER TABLE Options ADD COLUMN (OP_PDFPath Char(255));
SELECT * FROM Options ORDER BY OP_KEY;
=> OP_KEY|OP_Lang|OP_PDFPath
=> u1|DE|NULL
=> u2|NULL|NULL

ALTER TABLE Options ADD (OP_Count Integer DEFAULT 3);
SELECT OP_KEY, OP_Count FROM Options ORDER BY OP_KEY;
=> OP_KEY|OP_Count
=> u1|3
=> u2|3

-- The primary key still holds after the restructure.
INSERT INTO Options (OP_KEY) VALUES ('u1');
=> error 30319

ALTER TABLE Options ADD (OP_Lang Char(5));
=> error 30735
ALTER TABLE Options DROP OP_Lang;
SELECT * FROM Options ORDER BY OP_KEY;
=> OP_KEY|OP_PDFPath|OP_Count
=> u1|NULL|3
=> u2|NULL|3
ALTER TABLE Options DROP Nothing;
=> error 30736

ALTER TABLE Options RENAME COLUMN OP_Count TO OP_Number;
SELECT OP_KEY, OP_Number FROM Options WHERE OP_KEY = 'u2';
=> OP_KEY|OP_Number
=> u2|3

-- A change that the rows cannot take fails and keeps the old table and its rows.
ALTER TABLE Options MODIFY (OP_PDFPath Char(255) NOT NULL);
=> error 30738
SELECT OP_KEY, OP_PDFPath FROM Options ORDER BY OP_KEY;
=> OP_KEY|OP_PDFPath
=> u1|NULL
=> u2|NULL
INSERT INTO Options (OP_KEY) VALUES ('u3');
=> 1

ALTER TABLE Options RENAME TO Settings;
SELECT COUNT(*) AS c FROM Settings;
=> c
=> 3
SELECT * FROM Options;
=> error 30700

DROP TABLE Settings;
DROP TABLE Settings;
=> error 30700
DROP TABLE IF EXISTS Settings;

CREATE TABLE DBUpdate (DB_Version Integer NOT NULL, DB_Date DateTime, CONSTRAINT IDX_PRIMARY PRIMARY KEY (DB_Version));
INSERT INTO DBUpdate (DB_Version) VALUES (200);
INSERT INTO DBUpdate (DB_Version) VALUES (200);
=> error 30319
