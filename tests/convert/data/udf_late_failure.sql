/* Run after udf_database.sql: a UDF with no built-in of its name (fbudf's right, declared as sright)
   in a view that reads the end of a chain of views, so it is recreated late in the conversion. */

DECLARE EXTERNAL FUNCTION sright VARCHAR(100) BY DESCRIPTOR, SMALLINT, VARCHAR(100) BY DESCRIPTOR
  RETURNS PARAMETER 3 ENTRY_POINT 'right' MODULE_NAME 'fbudf';
COMMIT;

CREATE VIEW V_KONCOWKI AS
SELECT w.ID, sright(w.NAZWA, 3) AS KONCOWKA, n.NAJWYZSZA
FROM V_CENY_WYZSZE w CROSS JOIN V_CENY_NAJWYZSZA n;
COMMIT;
