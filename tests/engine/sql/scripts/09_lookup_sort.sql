-- Joins that look rows up by a whole key of a unique index (repeated keys read the kept row), and sorts
-- of copied results: ties, NULLs, keys that share a long start, several columns.
CREATE TABLE Category (CA_KEY Char(5), CA_Name VarChar(20), PRIMARY KEY (CA_KEY));
CREATE TABLE PW (PW_KEY Char(5), CA_KEY VarChar(40), PRIMARY KEY (PW_KEY));
INSERT INTO Category VALUES ('c1', 'Web');
INSERT INTO Category VALUES ('c2', 'Bank');
INSERT INTO Category VALUES ('c3xxx', 'Long');
INSERT INTO PW VALUES ('p1', 'c1');
INSERT INTO PW VALUES ('p2', 'c2');
INSERT INTO PW VALUES ('p3', 'c1');
INSERT INTO PW VALUES ('p4', NULL);
INSERT INTO PW VALUES ('p5', 'gone');
INSERT INTO PW VALUES ('p6', 'c2');
INSERT INTO PW VALUES ('p7', 'gone');
INSERT INTO PW VALUES ('p8', 'c3xxxyyy');
INSERT INTO PW VALUES ('p9', 'c1');

-- Repeated, missing and NULL keys; a key longer than the looked-up column matches nothing.
SELECT p.PW_KEY, c.CA_Name FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY ORDER BY p.PW_KEY;
=> PW_KEY|CA_Name
=> p1|Web
=> p2|Bank
=> p3|Web
=> p4|NULL
=> p5|NULL
=> p6|Bank
=> p7|NULL
=> p8|NULL
=> p9|Web

-- The filter of the looked-up side is tested on every use of a kept row.
SELECT p.PW_KEY, c.CA_Name FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY AND c.CA_Name = 'Bank' ORDER BY p.PW_KEY;
=> PW_KEY|CA_Name
=> p1|NULL
=> p2|Bank
=> p3|NULL
=> p4|NULL
=> p5|NULL
=> p6|Bank
=> p7|NULL
=> p8|NULL
=> p9|NULL

SELECT c.CA_Name, COUNT(*) AS n FROM PW p INNER JOIN Category c ON p.CA_KEY = c.CA_KEY GROUP BY c.CA_Name ORDER BY c.CA_Name;
=> CA_Name|n
=> Bank|2
=> Web|3

-- A key of two columns: both must match; a NULL part matches nothing.
CREATE TABLE Tag (T1 Char(5), T2 Integer, Name VarChar(10), PRIMARY KEY (T1, T2));
CREATE TABLE TagUse (U Integer, T1 Char(5), T2 Integer);
INSERT INTO Tag VALUES ('a', 1, 'a1');
INSERT INTO Tag VALUES ('a', 2, 'a2');
INSERT INTO Tag VALUES ('b', 1, 'b1');
INSERT INTO TagUse VALUES (1, 'a', 2);
INSERT INTO TagUse VALUES (2, 'b', 1);
INSERT INTO TagUse VALUES (3, 'a', 2);
INSERT INTO TagUse VALUES (4, 'b', 2);
INSERT INTO TagUse VALUES (5, 'a', NULL);
INSERT INTO TagUse VALUES (6, 'a', 1);
SELECT u.U, t.Name FROM TagUse u LEFT JOIN Tag t ON u.T2 = t.T2 AND u.T1 = t.T1 ORDER BY u.U;
=> U|Name
=> 1|a2
=> 2|b1
=> 3|a2
=> 4|NULL
=> 5|NULL
=> 6|a1

-- A number looked up in a column of another numeric type: equal values match, a fraction matches no
-- integer.
CREATE TABLE Num (N Integer, Label VarChar(10), PRIMARY KEY (N));
CREATE TABLE Val (V Float);
INSERT INTO Num VALUES (1, 'one');
INSERT INTO Num VALUES (2, 'two');
INSERT INTO Val VALUES (1.0);
INSERT INTO Val VALUES (2.5);
INSERT INTO Val VALUES (2);
SELECT v.V, n.Label FROM Val v LEFT JOIN Num n ON v.V = n.N ORDER BY v.V;
=> V|Label
=> 1|one
=> 2|two
=> 2,5|NULL

-- Sorting: equal values keep the stored order in both directions, NULL comes first (last descending),
-- keys that share a long start are told apart by the rest, NOCASE ignores case, further columns break
-- ties.
CREATE TABLE S (K Integer, T VarChar(30), G Integer);
INSERT INTO S VALUES (1, 'abcdefghijk2', 1);
INSERT INTO S VALUES (2, 'same', 2);
INSERT INTO S VALUES (3, NULL, 1);
INSERT INTO S VALUES (4, 'abcdefghijk10', 2);
INSERT INTO S VALUES (5, 'same', 1);
INSERT INTO S VALUES (6, 'Same', 2);
INSERT INTO S VALUES (7, 'abcdefghijk1', 1);
INSERT INTO S VALUES (8, 'same', 2);
SELECT K, T FROM S ORDER BY T;
=> K|T
=> 3|NULL
=> 7|abcdefghijk1
=> 4|abcdefghijk10
=> 1|abcdefghijk2
=> 2|same
=> 5|same
=> 8|same
=> 6|Same

SELECT K FROM S ORDER BY T DESC;
=> K
=> 6
=> 2
=> 5
=> 8
=> 1
=> 4
=> 7
=> 3

SELECT K FROM S WHERE G = 2 ORDER BY T NOCASE, K DESC;
=> K
=> 4
=> 8
=> 6
=> 2

SELECT K FROM S ORDER BY G DESC, T, K DESC;
=> K
=> 4
=> 8
=> 2
=> 6
=> 3
=> 7
=> 1
=> 5

-- LIKE with a pattern that changes from row to row, with and without an escape, in 8-bit and other texts.
CREATE TABLE L (K Integer, T VarChar(20), P VarChar(20));
INSERT INTO L VALUES (1, 'abc', 'a%');
INSERT INTO L VALUES (2, 'abc', 'b%');
INSERT INTO L VALUES (3, 'a%c', 'a!%c');
INSERT INTO L VALUES (4, 'abc', 'a!%c');
INSERT INTO L VALUES (5, 'xyz', '%y%');
INSERT INTO L VALUES (6, 'Ärger', '_rger');
INSERT INTO L VALUES (7, 'ärger', 'Ä%');
SELECT K FROM L WHERE T LIKE P ESCAPE '!' ORDER BY K;
=> K
=> 1
=> 3
=> 5
=> 6

SELECT K FROM L WHERE T LIKE P ORDER BY K;
=> K
=> 1
=> 5
=> 6
