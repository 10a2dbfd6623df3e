-- Aggregates with and without GROUP BY, HAVING, grouping with NULLs.
CREATE TABLE t (g Char(5), n Integer, s VarChar(10));
INSERT INTO t VALUES ('a', 1, 'x');
INSERT INTO t VALUES ('b', 2, 'y');
INSERT INTO t VALUES ('a', 3, NULL);
INSERT INTO t VALUES (NULL, 4, 'z');
INSERT INTO t VALUES ('b', NULL, 'y');

SELECT g, COUNT(*) AS c, COUNT(n) AS cn, SUM(n) AS s, MIN(n) AS lo, MAX(n) AS hi FROM t GROUP BY g ORDER BY g;
=> g|c|cn|s|lo|hi
=> NULL|1|1|4|4|4
=> a|2|2|4|1|3
=> b|2|1|2|2|2

SELECT COUNT(*) AS c, SUM(n) AS s, AVG(n) AS a FROM t;
=> c|s|a
=> 5|10|2,5

SELECT COUNT(*) AS c, MAX(n) AS m FROM t WHERE n > 100;
=> c|m
=> 0|NULL

SELECT g, COUNT(*) AS c FROM t WHERE n > 100 GROUP BY g;
=> g|c

SELECT g, SUM(n) AS s FROM t GROUP BY g HAVING SUM(n) > 3 ORDER BY s DESC;
=> g|s
=> NULL|4
=> a|4

SELECT g, COUNT(DISTINCT s) AS d FROM t GROUP BY g HAVING COUNT(*) > 1 ORDER BY g;
=> g|d
=> a|1
=> b|1

SELECT g, n FROM t GROUP BY g;
=> error 30714

SELECT g, MAX(n) + 1 AS m FROM t GROUP BY g ORDER BY 2;
=> g|m
=> b|3
=> a|4
=> NULL|5
