-- More companies than one fetch of a list reads (SQLite's driver hands rows over 255 at a time).
INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA)
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000)
SELECT printf('E%04d', x), 'Empresa numerada ' || x FROM n;
