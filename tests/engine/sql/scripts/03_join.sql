-- Joins of every kind, their join columns and the placement of WHERE and ON parts, with NULLs.
CREATE TABLE Category (CA_KEY Char(25), CA_Name VarChar(50), PRIMARY KEY (CA_KEY));
CREATE TABLE PW (PW_KEY Char(25), CA_KEY Char(25), OP_KEY Char(25), PW_Text VarChar(20), PRIMARY KEY (PW_KEY));
INSERT INTO Category VALUES ('c1', 'Web');
INSERT INTO Category VALUES ('c2', 'Bank');
INSERT INTO Category VALUES ('c3', 'Empty');
INSERT INTO PW VALUES ('p1', 'c1', 'k', 'one');
INSERT INTO PW VALUES ('p2', 'c2', 'k', 'two');
INSERT INTO PW VALUES ('p3', 'gone', 'k', 'three');
INSERT INTO PW VALUES ('p4', NULL, 'k', 'four');
INSERT INTO PW VALUES ('p5', 'c1', 'other', 'five');

SELECT p.PW_KEY, c.CA_Name FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY WHERE p.OP_KEY = 'k' ORDER BY p.PW_KEY;
=> PW_KEY|CA_Name
=> p1|Web
=> p2|Bank
=> p3|NULL
=> p4|NULL

-- A WHERE part on the NULL-extended side stays on the join: the extended rows fail it.
SELECT p.PW_KEY FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY WHERE c.CA_Name = 'Web' ORDER BY 1;
=> PW_KEY
=> p1
=> p5

SELECT p.PW_KEY FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY WHERE c.CA_KEY IS NULL ORDER BY 1;
=> PW_KEY
=> p3
=> p4

-- An ON part on the NULL-extended side filters it before the join.
SELECT p.PW_KEY, c.CA_Name FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY AND c.CA_Name = 'Bank' WHERE p.OP_KEY = 'k' ORDER BY 1;
=> PW_KEY|CA_Name
=> p1|NULL
=> p2|Bank
=> p3|NULL
=> p4|NULL

-- An ON part on the preserved side decides the match; the row stays, NULL-extended.
SELECT p.PW_KEY, c.CA_Name FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY AND p.OP_KEY = 'other' ORDER BY 1;
=> PW_KEY|CA_Name
=> p1|NULL
=> p2|NULL
=> p3|NULL
=> p4|NULL
=> p5|Web

SELECT c.CA_Name, p.PW_KEY FROM PW p RIGHT JOIN Category c ON p.CA_KEY = c.CA_KEY ORDER BY c.CA_Name, p.PW_KEY;
=> CA_Name|PW_KEY
=> Bank|p2
=> Empty|NULL
=> Web|p1
=> Web|p5

SELECT p.PW_KEY, c.CA_KEY FROM PW p FULL OUTER JOIN Category c ON p.CA_KEY = c.CA_KEY ORDER BY p.PW_KEY, c.CA_KEY;
=> PW_KEY|CA_KEY
=> NULL|c3
=> p1|c1
=> p2|c2
=> p3|NULL
=> p4|NULL
=> p5|c1

SELECT p.PW_KEY, c.CA_Name FROM PW p INNER JOIN Category c ON p.CA_KEY = c.CA_KEY ORDER BY 1;
=> PW_KEY|CA_Name
=> p1|Web
=> p2|Bank
=> p5|Web

SELECT p.PW_KEY, c.CA_Name FROM PW p JOIN Category c USING (CA_KEY) WHERE c.CA_Name = 'Web' ORDER BY 1;
=> PW_KEY|CA_Name
=> p1|Web
=> p5|Web

-- Comma lists: = between the two sides joins them, otherwise a cross product.
SELECT p.PW_KEY, c.CA_Name FROM PW p, Category c WHERE p.CA_KEY = c.CA_KEY AND p.OP_KEY = 'k' ORDER BY 1;
=> PW_KEY|CA_Name
=> p1|Web
=> p2|Bank

SELECT COUNT(*) AS n FROM PW p, Category c;
=> n
=> 15

SELECT COUNT(*) AS n FROM PW p CROSS JOIN Category c WHERE c.CA_KEY = 'c1';
=> n
=> 5

-- The second CA_KEY of a copied result is named by its table alias.
SELECT * FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY WHERE p.PW_KEY = 'p1';
=> PW_KEY|CA_KEY|OP_KEY|PW_Text|c_CA_KEY|CA_Name
=> p1|c1|k|one|c1|Web

SELECT p.*, c.CA_Name FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY WHERE p.PW_KEY = 'p4';
=> PW_KEY|CA_KEY|OP_KEY|PW_Text|CA_Name
=> p4|NULL|k|four|NULL

-- Joins on columns without an index on either side, and three tables.
CREATE TABLE Note (N_Text VarChar(20), N_PW VarChar(25));
INSERT INTO Note VALUES ('n1', 'one');
INSERT INTO Note VALUES ('n2', 'five');
INSERT INTO Note VALUES ('n3', NULL);
SELECT n.N_Text, p.PW_KEY, c.CA_Name FROM Note n LEFT JOIN PW p ON n.N_PW = p.PW_Text LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY ORDER BY 1;
=> N_Text|PW_KEY|CA_Name
=> n1|p1|Web
=> n2|p5|Web
=> n3|NULL|NULL

SELECT c.CA_Name, COUNT(p.PW_KEY) AS n FROM Category c LEFT JOIN PW p ON p.CA_KEY = c.CA_KEY GROUP BY c.CA_Name ORDER BY c.CA_Name;
=> CA_Name|n
=> Bank|1
=> Empty|0
=> Web|2

SELECT p.PW_KEY FROM PW p JOIN Category c ON p.CA_KEY = p.PW_KEY;
=> error 30715

SELECT p.PW_KEY FROM PW p JOIN Category c USING (Nothing);
=> error 30716

SELECT p.PW_KEY FROM PW p WHERE x.Nothing = 1;
=> error 30711

-- A key condition on the looked-up side stays a test of each looked-up row.
SELECT p.PW_KEY FROM PW p JOIN Category c ON p.CA_KEY = c.CA_KEY WHERE c.CA_KEY > 'c1' ORDER BY 1;
=> PW_KEY
=> p2
SELECT p.PW_KEY FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY AND c.CA_KEY = 'c2' WHERE p.OP_KEY = 'k' ORDER BY 1;
=> PW_KEY
=> p1
=> p2
=> p3
=> p4
