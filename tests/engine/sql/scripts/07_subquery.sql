-- Subqueries in conditions (correlated or not) and in FROM, set operations, SELECT ... INTO.
CREATE TABLE c (k Integer, name VarChar(10));
CREATE TABLE p (id Integer, ck Integer, v Integer);
INSERT INTO c VALUES (1, 'one');
INSERT INTO c VALUES (2, 'two');
INSERT INTO c VALUES (3, 'three');
INSERT INTO p VALUES (10, 1, 5);
INSERT INTO p VALUES (11, 1, 7);
INSERT INTO p VALUES (12, 2, 1);
INSERT INTO p VALUES (13, NULL, 9);

SELECT name FROM c WHERE k IN (SELECT ck FROM p) ORDER BY name;
=> name
=> one
=> two
SELECT name FROM c WHERE k NOT IN (SELECT ck FROM p WHERE ck IS NOT NULL);
=> name
=> three
SELECT name FROM c WHERE EXISTS (SELECT * FROM p WHERE p.ck = c.k AND p.v > 6);
=> name
=> one
SELECT name FROM c WHERE NOT EXISTS (SELECT id FROM p WHERE p.ck = c.k) ORDER BY name;
=> name
=> three
SELECT id FROM p WHERE v = (SELECT MAX(v) FROM p);
=> id
=> 13
SELECT k, (SELECT COUNT(*) FROM p WHERE p.ck = c.k) AS n FROM c ORDER BY k;
=> k|n
=> 1|2
=> 2|1
=> 3|0
SELECT id FROM p WHERE v > ALL (SELECT v FROM p WHERE ck = 1) ORDER BY id;
=> id
=> 13
SELECT id FROM p WHERE v < ANY (SELECT v FROM p WHERE ck = 1) ORDER BY id;
=> id
=> 10
=> 12

SELECT s.name, s.total FROM (SELECT c.name, SUM(p.v) AS total FROM c JOIN p ON p.ck = c.k GROUP BY c.name) s WHERE s.total > 2;
=> name|total
=> one|12
SELECT x.k FROM (SELECT k FROM c WHERE k > 1) x JOIN p ON p.ck = x.k;
=> k
=> 2
SELECT * FROM (SELECT k FROM Missing) x;
=> error 30719

SELECT k FROM c UNION SELECT ck FROM p ORDER BY 1;
=> k
=> NULL
=> 1
=> 2
=> 3
SELECT ck FROM p UNION ALL SELECT k FROM c WHERE k = 1 ORDER BY 1;
=> ck
=> NULL
=> 1
=> 1
=> 1
=> 2
SELECT k FROM c EXCEPT SELECT ck FROM p;
=> k
=> 3
SELECT ck FROM p INTERSECT SELECT k FROM c ORDER BY ck DESC;
=> ck
=> 2
=> 1
SELECT ck FROM p INTERSECT ALL SELECT ck FROM p WHERE id <> 11 ORDER BY ck;
=> ck
=> NULL
=> 1
=> 2
SELECT ck FROM p EXCEPT ALL SELECT k FROM c;
=> ck
=> 1
=> NULL
SELECT k, name FROM c UNION SELECT id FROM p;
=> error 30720

SELECT k, name INTO c2 FROM c WHERE k < 3;
SELECT * FROM c2 ORDER BY k;
=> k|name
=> 1|one
=> 2|two
SELECT k INTO c2 FROM c;
=> error 30702

-- Subqueries in the values of INSERT and UPDATE.
INSERT INTO c VALUES ((SELECT MAX(k) FROM c) + 1, 'four');
=> 1
UPDATE c SET name = (SELECT MIN(name) FROM c2) WHERE k = 4;
=> 1
UPDATE p SET v = (SELECT k FROM c WHERE c.k = p.ck) WHERE ck IS NOT NULL;
=> 3
SELECT id, v FROM p ORDER BY id;
=> id|v
=> 10|1
=> 11|1
=> 12|2
=> 13|9
SELECT name FROM c WHERE k = 4;
=> name
=> one
