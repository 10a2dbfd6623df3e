-- INSERT, UPDATE and DELETE with every constraint check; a failing statement changes no row.
CREATE TABLE t (k Char(5) NOT NULL, n Integer MINVALUE 0 MAXVALUE 100, u VarChar(10) UNIQUE, d Integer DEFAULT 7, PRIMARY KEY (k));
INSERT INTO t (k, n, u) VALUES ('a', 1, 'x');
=> 1
INSERT INTO t (k, n) VALUES ('b', 2);
INSERT INTO t VALUES ('c', 3, 'z', 9);
SELECT * FROM t ORDER BY k;
=> k|n|u|d
=> a|1|x|7
=> b|2|NULL|7
=> c|3|z|9

INSERT INTO t (k, n) VALUES ('a', 5);
=> error 30319
INSERT INTO t (n) VALUES (5);
=> error 30330
INSERT INTO t (k) VALUES ('');
=> error 30330
INSERT INTO t (k, n) VALUES ('e', -1);
=> error 30029
INSERT INTO t (k, n) VALUES ('e', 101);
=> error 30030
INSERT INTO t (k, u) VALUES ('e', 'x');
=> error 30320
INSERT INTO t (k, Nothing) VALUES ('e', 1);
=> error 30731
SELECT COUNT(*) AS c FROM t;
=> c
=> 3

UPDATE t SET n = n + 10 WHERE k >= 'b';
=> 2
SELECT k, n FROM t ORDER BY k;
=> k|n
=> a|1
=> b|12
=> c|13

-- Every matching row changes once, though each leaves the filtered result.
UPDATE t SET n = 50 WHERE n > 10;
=> 2
UPDATE t SET n = n + 1 WHERE n >= 0;
=> 3
SELECT k, n FROM t ORDER BY k;
=> k|n
=> a|2
=> b|51
=> c|51

-- A failing row undoes the rows changed before it.
UPDATE t SET n = n * 2 WHERE n > 0;
=> error 30030
SELECT k, n FROM t ORDER BY k;
=> k|n
=> a|2
=> b|51
=> c|51
UPDATE t SET u = 'same' WHERE n > 0;
=> error 30320
UPDATE t SET k = 'a' WHERE k = 'b';
=> error 30319
UPDATE t SET k = '' WHERE k = 'b';
=> error 30330
SELECT k, n, u FROM t ORDER BY k;
=> k|n|u
=> a|2|x
=> b|51|NULL
=> c|51|z

-- A unique column holds NULL once, as any other value.
UPDATE t SET u = '' WHERE k = 'a';
=> error 30320
SELECT k FROM t WHERE u = '';
=> k
=> b
UPDATE t SET u = 'ay' WHERE k = 'a';
=> 1

-- Swapping keys within one statement.
UPDATE t SET n = 100 - n WHERE k <> 'zz';
=> 3
SELECT k, n FROM t ORDER BY n, k;
=> k|n
=> b|49
=> c|49
=> a|98

-- A text longer than its column is cut to the declared length.
INSERT INTO t (k, u) VALUES ('long', 'abcdefghijklmno');
SELECT u FROM t WHERE k = 'long';
=> u
=> abcdefghij

DELETE FROM t WHERE k = 'c';
=> 1
DELETE FROM t WHERE k = 'c';
=> 0
SELECT k FROM t ORDER BY k;
=> k
=> a
=> b
=> long

-- INSERT ... SELECT copies by name, and a failing row leaves the target as it was.
CREATE TABLE s (k Char(5), n Integer, u VarChar(10));
INSERT INTO s VALUES ('p', 1, 'p');
INSERT INTO s VALUES ('q', 2, 'q');
INSERT INTO t (k, n, u) SELECT k, n, u FROM s;
=> 2
INSERT INTO s VALUES ('r', 500, 'r');
DELETE FROM t WHERE k = 'p' OR k = 'q';
=> 2
INSERT INTO t SELECT * FROM s;
=> error 30030
SELECT COUNT(*) AS c FROM t;
=> c
=> 3

DELETE FROM t;
=> 3
SELECT COUNT(*) AS c FROM t;
=> c
=> 0
UPDATE Nothing SET a = 1;
=> error 30700
