-- A text longer than its column is cut at the last whole character that fits: n bytes of UTF-8 in an
-- 8-bit text column, n UTF-16 code units in a wide one. Each row puts one case at the boundary: ASCII,
-- 2-, 3- and 4-byte characters, a surrogate pair, and a character that does not fit at all (NULL).
CREATE TABLE t (k Integer, c Char(4), v VarChar(4), w WideChar(2), wv WideString(3), PRIMARY KEY (k));
CREATE INDEX IDX_C ON t (c);
INSERT INTO t VALUES (1, 'abcde', 'abcde', 'abc', 'abcd');
INSERT INTO t VALUES (2, 'abé', 'abcé', 'aé', 'abcé');
INSERT INTO t VALUES (3, 'a€', 'ab€', '€€', 'ab€€');
INSERT INTO t VALUES (4, '😀', 'a😀', '😀', 'ab😀');
INSERT INTO t VALUES (5, '😀😀', 'abc😀', 'a😀', 'a😀b');
INSERT INTO t VALUES (6, 'ééé', '€€', 'ab😀', '😀😀');
SELECT k, c, v, w, wv, LENGTH(c) AS lc, LENGTH(v) AS lv, LENGTH(w) AS lw, LENGTH(wv) AS lwv FROM t ORDER BY k;
=> k|c|v|w|wv|lc|lv|lw|lwv
=> 1|abcd|abcd|ab|abc|4|4|2|3
=> 2|abé|abc|aé|abc|3|3|2|3
=> 3|a€|ab|€€|ab€|2|2|2|3
=> 4|😀|a|😀|ab|1|1|1|2
=> 5|😀|abc|a|a😀|1|3|1|2
=> 6|éé|€|ab|😀|2|1|2|1

-- UPDATE cuts the same way, also a text that grows by concatenation.
UPDATE t SET c = 'xy€', v = v + 'é' WHERE k = 1;
=> 1
UPDATE t SET c = c + '😀', w = w + '😀', wv = 'é' + wv WHERE k = 3;
UPDATE t SET v = '😀😀', wv = '😀😀' WHERE k = 4;
SELECT k, c, v, w, wv FROM t WHERE k IN (1, 3, 4) ORDER BY k;
=> k|c|v|w|wv
=> 1|xy|abcd|ab|abc
=> 3|a€|ab|€€|éab
=> 4|😀|😀|😀|😀

-- A text longer than the column is equal to no stored text, also through the column's index.
SELECT k FROM t WHERE c = 'abé';
=> k
=> 2
SELECT k FROM t WHERE c = 'abéz';
=> k
SELECT k FROM t WHERE c = 'ab€';
=> k
SELECT k FROM t WHERE c = 'xy€';
=> k
SELECT k FROM t WHERE c = 'xy';
=> k
=> 1

-- Nothing fits: the column gets NULL, which a NOT NULL column refuses.
CREATE TABLE s (k Integer, c Char(3), w WideChar(1), r Char(3) NOT NULL);
INSERT INTO s (k, c, w, r) VALUES (1, '😀', '😀', 'abc');
SELECT k, c, w FROM s;
=> k|c|w
=> 1|NULL|NULL
INSERT INTO s (k, r) VALUES (2, '😀');
=> error 30330
