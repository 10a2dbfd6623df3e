-- One table: WHERE, select-list expressions, ORDER BY with the fixed collation, DISTINCT, TOP.
CREATE TABLE Category (CA_KEY Char(25) NOT NULL, CA_Name VarChar(50), OP_KEY Char(25), CA_CP Boolean, PRIMARY KEY (CA_KEY));
INSERT INTO Category (CA_KEY, CA_Name, OP_KEY, CA_CP) VALUES ('k1', 'privat', 'u1', TRUE);
=> 1
INSERT INTO Category VALUES ('k2', 'Privat', 'u1', FALSE);
INSERT INTO Category VALUES ('k3', 'Bank', 'u2', FALSE);
INSERT INTO Category VALUES ('k4', 'arbeit', 'u1', NULL);
INSERT INTO Category VALUES ('k5', NULL, 'u2', TRUE);

SELECT * FROM Category WHERE OP_KEY = 'u1';
=> CA_KEY|CA_Name|OP_KEY|CA_CP
=> k1|privat|u1|True
=> k2|Privat|u1|False
=> k4|arbeit|u1|NULL

SELECT CA_Name FROM Category WHERE CA_Name = 'privat';
=> CA_Name
=> privat

SELECT CA_KEY FROM Category WHERE LOWER(CA_Name) = 'privat' ORDER BY CA_KEY DESC;
=> CA_KEY
=> k2
=> k1

-- x <> value holds for a NULL x in this dialect.
SELECT CA_KEY FROM Category WHERE CA_Name <> 'Bank' ORDER BY 1;
=> CA_KEY
=> k1
=> k2
=> k4
=> k5

SELECT CA_KEY, CA_Name FROM Category ORDER BY CA_Name, CA_KEY;
=> CA_KEY|CA_Name
=> k5|NULL
=> k4|arbeit
=> k3|Bank
=> k1|privat
=> k2|Privat

SELECT CA_Name FROM Category WHERE CA_Name IS NOT NULL ORDER BY CA_Name DESC;
=> CA_Name
=> Privat
=> privat
=> Bank
=> arbeit

SELECT CA_KEY AS k, UPPER(CA_Name) AS u, CA_CP FROM Category WHERE CA_KEY >= 'k2' AND CA_KEY < 'k4' ORDER BY k;
=> k|u|CA_CP
=> k2|PRIVAT|False
=> k3|BANK|False

-- The index range and the per-row test give the same rows, a constant on the left mirrors.
SELECT CA_KEY FROM Category WHERE 'k3' < CA_KEY ORDER BY CA_KEY;
=> CA_KEY
=> k4
=> k5

-- A text longer than the column matches nothing.
SELECT CA_KEY FROM Category WHERE CA_KEY = 'k1xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';
=> CA_KEY

SELECT DISTINCT OP_KEY FROM Category ORDER BY OP_KEY;
=> OP_KEY
=> u1
=> u2

SELECT DISTINCT LOWER(CA_Name) AS n FROM Category WHERE CA_Name IS NOT NULL ORDER BY n;
=> n
=> arbeit
=> bank
=> privat

SELECT TOP 2, 3 CA_KEY FROM Category ORDER BY CA_KEY;
=> CA_KEY
=> k3
=> k4

SELECT TOP 2 CA_KEY FROM Category ORDER BY CA_KEY DESC;
=> CA_KEY
=> k5
=> k4

-- DISTINCT with TOP and no ORDER BY: a row that TOP skips still counts as seen.
SELECT DISTINCT TOP 2, 2 OP_KEY FROM Category;
=> OP_KEY
=> u2

SELECT CA_KEY FROM Category ORDER BY 3;
=> error 30712

SELECT CA_KEY FROM Category ORDER BY Nothing;
=> error 30713

SELECT Nothing FROM Category;
=> error 30710

SELECT * FROM Missing;
=> error 30700

-- ORDER BY a column the select list leaves out; with DISTINCT it must be shown.
SELECT CA_Name FROM Category WHERE OP_KEY = 'u1' ORDER BY CA_KEY DESC;
=> CA_Name
=> arbeit
=> Privat
=> privat
SELECT DISTINCT OP_KEY FROM Category ORDER BY CA_KEY;
=> error 30713

SELECT CA_Name FROM Category WHERE CA_Name IS NOT NULL ORDER BY CA_Name NOCASE, CA_KEY;
=> CA_Name
=> arbeit
=> Bank
=> privat
=> Privat

-- Equal sort keys keep the rows' order, in either direction; NULL sorts first, so last when descending.
SELECT CA_KEY FROM Category ORDER BY CA_Name NOCASE DESC;
=> CA_KEY
=> k1
=> k2
=> k3
=> k4
=> k5

SELECT CA_KEY FROM Category ORDER BY CA_CP, CA_KEY DESC;
=> CA_KEY
=> k4
=> k3
=> k2
=> k5
=> k1

-- A computed column without alias is named Expr...; column numbers count from 1.
SELECT CA_KEY, CA_KEY || '!' FROM Category WHERE CA_KEY = 'k1' ORDER BY 2;

CREATE INDEX IDX_Name ON Category (CA_Name DESC);
SELECT CA_KEY FROM Category WHERE CA_Name IS NOT NULL ORDER BY INDEX IDX_Name;
=> CA_KEY
=> k2
=> k1
=> k3
=> k4
SELECT CA_KEY FROM Category ORDER BY INDEX Nothing;
=> error 30717
